#pragma once
#include <QByteArray>
#include <QString>

#include "protocol/commands.h"

namespace lirune::server {

// What the now-playing views show, and what a newcomer is told first.
struct NowPlaying {
    QString requester;                                            // 点歌人
    QString title = QString::fromUtf8(cmd::utf8::kNoSongPlaying); // 歌曲名称
    QString coverRef;                                             // 歌曲封面地址: song id or picture URL
    QString lyricLine = QStringLiteral("当前暂无歌词");           // 歌词文本
    QString roomLyricLine; // the last "歌词变更" of the song playing, what clients show
    QString timeText = QStringLiteral("00:00/00:00");             // 歌曲时间
    QString modeCaption;                                          // 分组框3
    QByteArray cover;                                             // Pic: picture bytes, empty for the default
    int sliderPos = 0;                                            // 歌曲进度, 0..1000
};

} // namespace lirune::server
