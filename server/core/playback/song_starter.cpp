#include "server/core/playback/song_starter.h"

#include <QDateTime>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "protocol/commands.h"
#include "protocol/song_start.h"
#include "server/core/radio/radio.h"

namespace lirune::server {

namespace {

// Runs `finish` with the work's result on `context`'s thread, always from its
// event loop: a start whose web work ended before the continuation was
// attached must not finish inside the call that began it. The pool the work
// runs on is drained before `context` goes away.
template <typename T, typename F> void finishLater(QObject* context, QFuture<T> work, F finish)
{
    work.then([context, finish = std::move(finish)](const T& result) mutable {
        QMetaObject::invokeMethod(
            context, [finish = std::move(finish), result]() mutable { finish(result); }, Qt::QueuedConnection);
    });
}

} // namespace

SongStarter::SongStarter(AudioPlayer& player, QueueModel& queue, Radio& radio, RoomBroadcaster& room,
                         const RoomSettings& settings, NowPlaying& now, std::unique_ptr<SongSource> source,
                         QObject* parent)
    : QObject(parent), m_player(player), m_queue(queue), m_radio(radio), m_room(room), m_settings(settings), m_now(now),
      m_source(std::move(source))
{
}

SongStarter::~SongStarter()
{
    m_cancel->store(true);
    m_pool.waitForDone();
}

void SongStarter::reset()
{
    ++m_generation;
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_inFlight = false;
    m_pending.reset();
    m_failedOnce.clear();
    m_channel = 0;
    m_current.reset();
    setPaused(false);
}

void SongStarter::resumeRow(quint64 entryId, double seconds, bool paused)
{
    m_resumeRow = entryId;
    m_resumeRadio.clear();
    m_resumeSeconds = seconds;
    m_resumePaused = paused;
}

void SongStarter::resumeRadio(const std::string& songId, double seconds, bool paused)
{
    m_resumeRow = 0;
    m_resumeRadio = songId;
    m_resumeSeconds = seconds;
    m_resumePaused = paused;
}

void SongStarter::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    emit pausedChanged(paused);
}

void SongStarter::pause()
{
    m_player.PauseChannel(m_channel);
    setPaused(true);
}

void SongStarter::resume()
{
    m_player.PlayChannel(m_channel, false);
    setPaused(false);
}

void SongStarter::stop()
{
    m_player.StopChannel(m_channel);
    setPaused(false);
}

void SongStarter::startQueued(quint64 rowId, proto::TrailingSeparator trailing, bool broadcastQueue)
{
    Start start;
    start.rowId = rowId;
    start.trailing = trailing;
    start.broadcastQueue = broadcastQueue;
    request(std::move(start));
}

void SongStarter::startRadio()
{
    Start start;
    start.radio = true;
    request(std::move(start));
}

void SongStarter::request(Start start)
{
    if (m_inFlight) {
        // Whatever queued song is being started plays first; asking again
        // for the head of the queue (a tick that saw no song playing yet)
        // would cut it off the moment it began.
        if (!start.radio && start.rowId == 0 && !m_inFlightRadio)
            return;
        // A request outranks a radio song; otherwise the latest ask wins.
        if (!(start.radio && m_pending && !m_pending->radio))
            m_pending = std::move(start);
        return;
    }
    begin(start);
}

void SongStarter::begin(const Start& start)
{
    m_inFlightRadio = start.radio;
    if (start.radio)
        beginRadio();
    else
        beginQueued(start);
}

void SongStarter::startFinished(bool started)
{
    m_inFlight = false;
    if (started)
        emit songStarted();
    if (!m_pending)
        return;
    const Start next = std::move(*m_pending);
    m_pending.reset();
    // A radio song asked for meanwhile is only wanted while the radio still plays.
    if (next.radio && (!m_queue.isEmpty() || !m_settings.randomPlay))
        return;
    begin(next);
}

void SongStarter::beginQueued(const Start& start)
{
    int row = 0;
    if (start.rowId != 0) {
        row = -1;
        for (int i = 0; i < m_queue.size(); ++i)
            if (m_queue.at(i).id == start.rowId)
                row = i;
    }
    if (row < 0 || row >= m_queue.size())
        return;
    m_inFlight = true;
    const QueueEntry entry = m_queue.at(row);
    stop();

    const int generation = m_generation;
    const auto cancel = m_cancel;
    const SongSource* source = m_source.get();
    QFuture<QueuedSongWork> work =
        QtConcurrent::run(&m_pool, [source, entry, cancel] { return source->fetchQueued(entry, cancel.get()); });
    finishLater(this, std::move(work), [this, entry, start, generation](const QueuedSongWork& w) {
        if (generation != m_generation)
            return; // the service stopped meanwhile
        finishQueued(entry, start, w);
    });
}

void SongStarter::finishQueued(const QueueEntry& entry, const Start& start, const QueuedSongWork& w)
{
    if (w.url.empty()) {
        addressMissing(entry);
        return;
    }
    m_failedOnce.erase(entry.id);
    const bool resumed = entry.id == m_resumeRow;
    const double startAt = resumed ? m_resumeSeconds : 0;
    const bool stayPaused = resumed && m_resumePaused;
    m_resumeRow = 0;
    m_resumePaused = false;
    m_channel = m_player.CreateSongStream(w.url, startAt, w.loudness);
    m_current = CurrentSong{false, entry};
    m_player.PlayChannel(m_channel, false);
    if (stayPaused) // the operator had paused it before the restart
        pause();
    m_lyrics = w.lyrics;
    emit announce(QStringLiteral("即将播放的歌曲来自 ") + entry.requester() + QStringLiteral(" 点播的") +
                  entry.songName());
    m_room.broadcast(proto::songStarted(entry.requester().toStdString(), entry.songName().toStdString(),
                                        entry.artists().toStdString(), entry.columns[4].toStdString(), start.trailing));
    emit statusChanged(QStringLiteral("当前歌曲来自 ") + entry.requester() + QStringLiteral(" 点播的《") +
                       entry.songName() + QStringLiteral("》"));
    m_room.warnIfQueueRunsLow(); // while the starting row still counts
    m_now.coverRef = entry.columns[4];
    m_now.cover = w.cover;
    m_now.requester = entry.requester();
    m_now.title = entry.songName() + QString::fromUtf8(proto::kSongTitleSeparator) + entry.artists();
    m_now.modeCaption = QStringLiteral("正在点歌播放");
    emit nowPlayingChanged();
    m_queue.removeId(entry.id);
    if (start.broadcastQueue) {
        m_room.BroadcastQueue();
        m_room.updateQueueCaption();
    }
    startFinished(true);
}

void SongStarter::addressMissing(const QueueEntry& entry)
{
    const QString song = QStringLiteral("《%1》").arg(entry.songName());
    if (m_failedOnce.insert(entry.id).second) {
        // A catalogue that was busy or away for a moment gets a second try:
        // the row keeps its place and the next tick starts it again.
        emit logAppended(QStringLiteral("\r\n无法取得%1的播放地址，稍后重试").arg(song));
        startFinished(false);
        return;
    }
    m_failedOnce.erase(entry.id);
    // Still nothing: the row goes, and its requester and the log hear why.
    const QString text = song + QStringLiteral("无法播放：曲库没有给出播放地址，已从已点歌曲中移除");
    emit logAppended(QStringLiteral("\r\n") + entry.requester() + QStringLiteral(" 点播的") + text);
    m_queue.removeId(entry.id);
    m_room.BroadcastQueue();
    m_room.updateQueueCaption();
    emit requestUnplayable(entry, text);
    if (entry.id == m_resumeRow) {
        m_resumeRow = 0;
        m_resumePaused = false;
    }
    startFinished(false);
}

void SongStarter::beginRadio()
{
    // A radio song interrupted by a restart goes on first.
    const bool resumed = !m_resumeRadio.empty();
    const std::string songId = resumed ? m_resumeRadio : m_radio.nextSongId();
    const double startAt = resumed ? m_resumeSeconds : 0;
    const bool stayPaused = resumed && m_resumePaused;
    m_resumeRadio.clear();
    m_resumePaused = false;
    if (songId.empty()) {
        // No playlist (the service is down, the channel empty, or a new
        // channel's list still on its way): ask again now and then, and say
        // so once.
        if (m_radio.fetching())
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_lastEmptyRetry < 0 || now - m_lastEmptyRetry >= m_emptyRetryMs) {
            m_lastEmptyRetry = now;
            m_radio.refetch();
        }
        if (!m_emptyLogged) {
            m_emptyLogged = true;
            emit logAppended(QStringLiteral("\r\n电台播放列表为空，稍后重试"));
        }
        return;
    }
    m_emptyLogged = false;
    m_lastEmptyRetry = -1;
    m_inFlight = true;
    stop();
    const int generation = m_generation;
    const int selection = m_radio.selection();
    const auto cancel = m_cancel;
    const SongSource* source = m_source.get();
    QFuture<RadioSongWork> work =
        QtConcurrent::run(&m_pool, [source, songId, cancel] { return source->fetchRadio(songId, cancel.get()); });
    finishLater(this, std::move(work),
                [this, generation, selection, songId, resumed, startAt, stayPaused](const RadioSongWork& w) {
                    if (generation != m_generation)
                        return;
                    if (selection != m_radio.selection()) {
                        // The operator chose another channel meanwhile: this song is of
                        // the old one. Drop it; the new channel's first entry follows.
                        if (!m_pending && m_queue.isEmpty() && m_settings.randomPlay) {
                            Start again;
                            again.radio = true;
                            m_pending = again;
                        }
                        startFinished(false);
                        return;
                    }
                    finishRadio(songId, resumed, startAt, stayPaused, w);
                });
}

void SongStarter::finishRadio(const std::string& songId, bool resumed, double startAt, bool stayPaused,
                              const RadioSongWork& w)
{
    const RadioSongDetails& song = w.song;
    m_channel = m_player.CreateSongStream(song.streamUrl, startAt, w.loudness);
    QueueEntry radioRow;
    radioRow.columns = {QString::fromUtf8(cmd::utf8::kRandomSongWord), QString::fromStdString(song.title),
                        QString::fromStdString(song.artist),           QString::fromStdString(songId),
                        QString::fromStdString(song.pictureUrl),       QString()};
    m_current = CurrentSong{true, radioRow};
    m_player.PlayChannel(m_channel, false);
    if (stayPaused)
        pause();
    m_lyrics = w.lyrics;
    const QString title = QString::fromStdString(song.title);
    const QString artist = QString::fromStdString(song.artist);
    emit announce(QStringLiteral("即将播放的歌曲来自系统随机点播的") + title);
    m_room.broadcast(proto::randomSong(song.title, song.artist, song.pictureUrl));
    emit statusChanged(QString::fromUtf8(proto::kRandomSongNoticeHead) + QStringLiteral("《") + title +
                       QStringLiteral("》"));
    m_room.warnIfQueueRunsLow();
    m_now.coverRef = QString::fromStdString(song.pictureUrl);
    m_now.cover = w.picture;
    m_now.requester = QString::fromUtf8(cmd::utf8::kRandomSongWord);
    m_now.title = title + QString::fromUtf8(proto::kSongTitleSeparator) + artist;
    m_now.modeCaption = QStringLiteral("正在随机播放");
    emit nowPlayingChanged();
    if (!resumed) // the playlist was not consulted
        m_radio.advance();
    startFinished(true);
}

} // namespace lirune::server
