#include "server/core/playback/song_source.h"

#include "common/http.h"
#include "common/http_limits.h"
#include "common/musicapi.h"
#include "common/text.h"
#include "server/core/playback/lyrics.h"

namespace lirune::server {

QueuedSongWork WebSongSource::fetchQueued(const QueueEntry& entry, const std::atomic<bool>* cancel) const
{
    HttpLimits limits;
    limits.cancel = cancel;
    limits.deadline = HttpLimits::Clock::now() + m_timeout;
    ScopedHttpLimits scope(limits);
    QueuedSongWork w;
    MusicApi music(m_musicApiBase);
    const std::string answer = music.GetSongUrlAnswer(entry.columns[3].toStdString(), DefaultBitrate);
    w.url = cutSongUrl(answer);
    // Without an address the song is not played now: its lyrics and cover
    // would only keep the room waiting.
    if (w.url.empty())
        return w;
    w.loudness = cutTrackLoudness(answer);
    w.lyrics = FetchLyric(m_musicApiBase, entry.columns[5].toStdString());
    const Bytes cover = music.GetSongCover(entry.columns[4].toStdString());
    w.cover = QByteArray(cover.data(), static_cast<qsizetype>(cover.size()));
    return w;
}

RadioSongWork WebSongSource::fetchRadio(const std::string& songId, const std::atomic<bool>* cancel) const
{
    HttpLimits limits;
    limits.cancel = cancel;
    limits.deadline = HttpLimits::Clock::now() + m_timeout;
    ScopedHttpLimits scope(limits);
    RadioSongWork w;
    RadioSongLink(m_radioApiBase, songId, w.song);
    w.loudness = cutTrackLoudness(w.song.linkAnswer);
    RadioSongInfo(m_radioApiBase, songId, w.song);
    // The radio's lyric file is plain LRC; its real line breaks would
    // leave every line empty for the lyric tick.
    if (!w.song.lyricUrl.empty())
        w.lyrics = EscapeLineBreaks(responseText(HttpGetBytes(w.song.lyricUrl)));
    if (!w.song.pictureUrl.empty()) {
        const Bytes picture = HttpGetBytes(w.song.pictureUrl);
        w.picture = QByteArray(picture.data(), static_cast<qsizetype>(picture.size()));
    }
    return w;
}

} // namespace lirune::server
