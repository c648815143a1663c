/*
 * Mirrors the core's now-playing state into labels, a cover and a progress slider, and passes the
 * buttons and slider release on to OperatorActions. refresh runs once in the constructor and again
 * on every nowPlayingChanged, while the starter's pausedChanged swaps the pause and resume
 * buttons. The panel decides nothing itself: it shows the core's state and forwards the operator's
 * input.
 */
#include "server/gui/now_playing_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "server/core/operator_actions.h"
#include "server/core/playback/song_starter.h"
#include "server/core/server_core.h"
#include "server/gui/app_icon.h"
#include "server/gui/widget_names.h"

namespace lirune::server {

namespace {

// Also the size the default cover is painted at, so it is drawn at the size shown.
constexpr int kCoverSize = 88;

} // namespace

NowPlayingPanel::NowPlayingPanel(ServerCore* core, OperatorActions* actions, QWidget* parent)
    : QGroupBox(QStringLiteral("正在播放"), parent), m_core(core), m_actions(actions)
{
    setObjectName(QStringLiteral("分组框3"));
    auto* layout = new QGridLayout(this);
    m_cover = named(new QLabel, "Pic");
    m_cover->setFixedSize(kCoverSize, kCoverSize);
    m_cover->setScaledContents(true);
    m_cover->setPixmap(defaultCover(kCoverSize));
    // The cover spans the four text rows in column 0.
    layout->addWidget(m_cover, 0, 0, 4, 1);
    m_requester = named(new QLabel, "点歌人");
    m_title = named(new QLabel, "歌曲名称");
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    m_lyric = named(new QLabel, "歌词文本");
    m_lyric->setStyleSheet(QStringLiteral("color: #2f80ed;"));
    m_time = named(new QLabel, "歌曲时间");
    // Names and titles come from members: shown as they are, never as markup.
    for (QLabel* label : {m_requester, m_title, m_lyric})
        label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title, 0, 1);
    layout->addWidget(m_requester, 1, 1);
    layout->addWidget(m_lyric, 2, 1);
    layout->addWidget(m_time, 3, 1);
    m_progress = named(new QSlider(Qt::Horizontal), "歌曲进度");
    // Values go unchanged to seek and come unchanged from now.sliderPos, so both use this 0 to
    // 1000 scale; anything outside is clamped by the slider.
    m_progress->setRange(0, 1000);
    layout->addWidget(m_progress, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    m_skipButton = named(new QPushButton(QStringLiteral("切歌")), "切歌");
    m_pauseButton = named(new QPushButton(QStringLiteral("暂停播放")), "暂停播放");
    m_resumeButton = named(new QPushButton(QStringLiteral("继续播放")), "继续播放");
    // Only one of pause and resume is visible at a time; showPaused swaps them.
    m_resumeButton->hide();
    buttons->addWidget(m_skipButton);
    buttons->addWidget(m_pauseButton);
    buttons->addWidget(m_resumeButton);
    buttons->addStretch();
    layout->addLayout(buttons, 5, 0, 1, 2);

    connect(m_skipButton, &QPushButton::clicked, this, [this] { m_actions->skipSong(); });
    connect(m_pauseButton, &QPushButton::clicked, this, [this] { m_actions->pauseSong(); });
    connect(m_resumeButton, &QPushButton::clicked, this, [this] { m_actions->resumeSong(); });
    // Seeks once on release, not on every step of a drag.
    connect(m_progress, &QSlider::sliderReleased, this, [this] { m_actions->seek(m_progress->value()); });
    connect(m_core->starter(), &SongStarter::pausedChanged, this, &NowPlayingPanel::showPaused);
    connect(m_core, &ServerCore::nowPlayingChanged, this, &NowPlayingPanel::refresh);
    // Fills the panel from the current state before any change signal arrives.
    refresh();
}

void NowPlayingPanel::showPaused(bool paused)
{
    m_pauseButton->setVisible(!paused);
    m_resumeButton->setVisible(paused);
}

void NowPlayingPanel::refresh()
{
    const NowPlaying& now = m_core->nowPlaying();
    m_requester->setText(now.requester);
    m_title->setText(now.title);
    m_lyric->setText(now.lyricLine);
    m_time->setText(now.timeText);
    setTitle(now.modeCaption.isEmpty() ? QStringLiteral("正在播放") : now.modeCaption);
    // Comparing bytes avoids decoding the same picture on every refresh; an empty or undecodable
    // picture shows the default cover.
    if (now.cover != m_coverBytes) {
        m_coverBytes = now.cover;
        QPixmap pm;
        if (m_coverBytes.isEmpty() || !pm.loadFromData(m_coverBytes))
            pm = defaultCover(kCoverSize);
        m_cover->setPixmap(pm);
    }
    // The operator's drag wins over the ticks until it is released.
    if (!m_progress->isSliderDown()) {
        // Blocked so the programmatic update emits no valueChanged.
        const QSignalBlocker block(m_progress);
        m_progress->setValue(now.sliderPos);
    }
}

} // namespace lirune::server
