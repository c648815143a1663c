#include "server/core/playback/scheduler.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "common/http.h"
#include "common/http_limits.h"
#include "common/musicapi.h"
#include "common/text.h"
#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "server/core/playback/lyrics.h"
#include "server/core/radio/radio.h"
#include "server/core/server_core.h"

namespace lirune::server {

namespace {

constexpr int kKeep = -1; // leave a timer's period as it is

struct QueuedSongWork {
    std::string url;
    std::optional<TrackLoudness> loudness;
    std::string lyrics;
    QByteArray cover;
};

struct RadioSongWork {
    RadioSongDetails song;
    std::optional<TrackLoudness> loudness;
    std::string lyrics;
    QByteArray picture;
};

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

void setPeriod(QTimer& timer, int ms)
{
    if (ms < 0)
        return;
    if (ms == 0) {
        timer.stop();
        return;
    }
    if (!timer.isActive() || timer.interval() != ms)
        timer.start(ms);
}

} // namespace

Scheduler::Scheduler(ServerCore* core, AudioPlayer* player, QObject* parent)
    : QObject(parent), m_core(core), m_player(player)
{
    m_requestTimer.setObjectName(QStringLiteral("时钟1"));
    m_progressTimer.setObjectName(QStringLiteral("time"));
    m_randomTimer.setObjectName(QStringLiteral("点播歌曲播放"));
    m_randomProgressTimer.setObjectName(QStringLiteral("随机播放时钟"));
    connect(&m_requestTimer, &QTimer::timeout, this, &Scheduler::RequestTick);
    connect(&m_progressTimer, &QTimer::timeout, this, &Scheduler::RequestProgressTick);
    connect(&m_randomTimer, &QTimer::timeout, this, &Scheduler::RandomTick);
    connect(&m_randomProgressTimer, &QTimer::timeout, this, &Scheduler::RandomProgressTick);
    connect(player, &AudioPlayer::ended, this, [this](ChannelHandle handle) {
        if (handle == m_channel)
            onEnded();
    });
}

Scheduler::~Scheduler()
{
    m_cancel->store(true);
    m_pool.waitForDone();
}

void Scheduler::setPeriods(int request, int progress, int random, int randomProgress)
{
    setPeriod(m_requestTimer, request);
    setPeriod(m_progressTimer, progress);
    setPeriod(m_randomTimer, random);
    setPeriod(m_randomProgressTimer, randomProgress);
}

void Scheduler::apply(Preset preset)
{
    switch (preset) {
    case Preset::Watch:
        setPeriods(3000, kKeep, 0, 0);
        m_mode = Mode::Watch;
        break;
    case Preset::Request:
        setPeriods(500, 100, 0, 0);
        m_mode = Mode::Requested;
        break;
    case Preset::RequestFromRandom:
        setPeriods(500, 500, 0, 0);
        m_mode = Mode::Requested;
        break;
    case Preset::Random:
        setPeriods(0, 0, 500, 500);
        m_mode = Mode::Random;
        break;
    case Preset::AfterRandomTick:
        setPeriods(0, 0, kKeep, 100);
        // Leaving random play for a request: only the random progress tick
        // runs until the song now playing ends.
        if (m_mode == Mode::Requested)
            m_mode = Mode::HandOver;
        break;
    case Preset::PlayNow:
        setPeriods(500, kKeep, 0, 0);
        m_mode = Mode::Requested;
        break;
    case Preset::Stopped:
        setPeriods(0, 0, 0, 0);
        m_mode = Mode::Stopped;
        break;
    }
}

void Scheduler::reset()
{
    ++m_generation;
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_inFlight = false;
    m_pending.reset();
    m_channel = 0;
    m_current.reset();
    setPaused(false);
}

void Scheduler::resumeRow(quint64 entryId, double seconds, bool paused)
{
    m_resumeRow = entryId;
    m_resumeRadio.clear();
    m_resumeSeconds = seconds;
    m_resumePaused = paused;
}

void Scheduler::resumeRadio(const std::string& songId, double seconds, bool paused)
{
    m_resumeRow = 0;
    m_resumeRadio = songId;
    m_resumeSeconds = seconds;
    m_resumePaused = paused;
}

void Scheduler::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    emit pausedChanged(paused);
}

void Scheduler::requestArrived()
{
    // Only an idle queue watch: random play hands over on its own ticks.
    if (m_inFlight || (m_mode != Mode::Watch && m_mode != Mode::Requested))
        return;
    if (m_player->ChannelState(m_channel) == AudioEngine::State::Stopped)
        RequestTick();
}

void Scheduler::onEnded()
{
    // The song played to its end: move on now rather than at the next tick.
    if (m_inFlight)
        return;
    if (m_mode == Mode::Watch || m_mode == Mode::Requested)
        RequestTick();
    else if (m_mode == Mode::Random || m_mode == Mode::HandOver)
        RandomStep();
}

void Scheduler::RequestTick()
{
    QueueModel* queue = m_core->queue();
    if (!queue->isEmpty()) {
        apply(Preset::Request);
        if (m_player->ChannelState(m_channel) == AudioEngine::State::Stopped)
            StartQueuedSong(0, SpeechKind::Baidu, {0, 1, 2, 4, 6}, AfterStart::BroadcastQueue);
        m_core->refreshQueueCaption();
    }
    if (queue->isEmpty() && m_core->randomPlay()) {
        apply(Preset::Random);
        if (m_player->ChannelState(m_channel) != AudioEngine::State::Stopped)
            return; // the last song plays out first
        StartRadioSong(SpeechKind::Baidu);
    }
}

void Scheduler::RandomTick()
{
    RandomStep();
    apply(Preset::AfterRandomTick);
}

void Scheduler::RandomStep()
{
    QueueModel* queue = m_core->queue();
    const AudioEngine::State state = m_player->ChannelState(m_channel);
    if (queue->isEmpty()) {
        if (!m_core->randomPlay())
            apply(Preset::RequestFromRandom);
        if (state == AudioEngine::State::Stopped && m_core->randomPlay()) {
            apply(Preset::Random);
            StartRadioSong(SpeechKind::Second);
        }
    }
    // A paused radio song keeps the request waiting; a playing one is cut off.
    if (!queue->isEmpty() && (state == AudioEngine::State::Playing || state == AudioEngine::State::Stopped)) {
        apply(Preset::RequestFromRandom);
        StartQueuedSong(0, SpeechKind::Second, {0, 1, 2, 4}, AfterStart::Nothing);
    }
}

void Scheduler::StartQueuedSong(int row, SpeechKind speech, std::vector<int> columns, AfterStart after)
{
    QueueModel* queue = m_core->queue();
    if (row < 0 || row >= queue->size())
        return;
    Start start;
    start.rowId = row == 0 ? 0 : queue->at(row).id;
    start.speech = speech;
    start.columns = std::move(columns);
    start.after = after;
    requestStart(std::move(start));
}

void Scheduler::StartRadioSong(SpeechKind speech)
{
    if (!m_radio)
        return;
    Start start;
    start.radio = true;
    start.speech = speech;
    requestStart(std::move(start));
}

void Scheduler::requestStart(Start start)
{
    // A song start sets `time` to 100 where it is asked for, so the presets
    // written after it (a random tick's) hold, as they would for a start that
    // finished at once.
    if (!start.radio)
        setPeriods(kKeep, 100, kKeep, kKeep);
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

void Scheduler::begin(const Start& start)
{
    m_inFlightRadio = start.radio;
    if (start.radio)
        beginRadio(start);
    else
        beginQueued(start);
}

void Scheduler::startFinished(bool started)
{
    m_inFlight = false;
    if (started)
        emit songStarted();
    if (!m_pending)
        return;
    const Start next = std::move(*m_pending);
    m_pending.reset();
    // A radio song asked for meanwhile is only wanted while the radio still plays.
    if (next.radio && (!m_core->queue()->isEmpty() || !m_core->randomPlay()))
        return;
    begin(next);
}

void Scheduler::beginQueued(const Start& start)
{
    QueueModel* queue = m_core->queue();
    int row = 0;
    if (start.rowId != 0) {
        row = -1;
        for (int i = 0; i < queue->size(); ++i)
            if (queue->at(i).id == start.rowId)
                row = i;
    }
    if (row < 0 || row >= queue->size())
        return;
    m_inFlight = true;
    const QueueEntry entry = queue->at(row);
    m_player->StopChannel(m_channel);
    setPaused(false);

    const std::string api = m_musicApiBase;
    const int generation = m_generation;
    const auto cancel = m_cancel;
    const SpeechKind speech = start.speech;
    const std::vector<int> columns = start.columns;
    const AfterStart after = start.after;
    QFuture<QueuedSongWork> work = QtConcurrent::run(&m_pool, [api, entry, cancel] {
        // The web work of a start: stream address, lyrics, cover.
        HttpLimits limits;
        limits.cancel = cancel.get();
        ScopedHttpLimits scope(limits);
        QueuedSongWork w;
        MusicApi music(api);
        const std::string answer = music.GetSongUrlAnswer(entry.columns[3].toStdString(), "320000");
        w.url = cutSongUrl(answer);
        w.loudness = cutTrackLoudness(answer);
        w.lyrics = FetchLyric(api, entry.columns[5].toStdString());
        const Bytes cover = music.GetSongCover(entry.columns[4].toStdString());
        w.cover = QByteArray(cover.data(), static_cast<qsizetype>(cover.size()));
        return w;
    });
    finishLater(this, std::move(work), [this, entry, speech, columns, after, generation](const QueuedSongWork& w) {
        if (generation != m_generation)
            return; // the service stopped meanwhile
        const bool resumed = entry.id == m_resumeRow;
        const double start = resumed ? m_resumeSeconds : 0;
        const bool stayPaused = resumed && m_resumePaused;
        m_resumeRow = 0;
        m_resumePaused = false;
        m_channel = m_player->CreateSongStream(w.url, start, w.loudness);
        m_current = CurrentSong{false, entry};
        m_player->PlayChannel(m_channel, false);
        if (stayPaused) // the operator had paused it before the restart
            PauseSong();
        m_lyrics = w.lyrics;
        if (m_core->voiceEnabled() && m_speech)
            m_speech(speech, QStringLiteral("即将播放的歌曲来自 ") + entry.requester() + QStringLiteral(" 点播的") +
                                 entry.songName());
        std::vector<std::string> fields;
        for (int c : columns)
            fields.push_back(c < 6 ? utf8ToGbk(entry.columns[static_cast<size_t>(c)].toStdString()) : std::string());
        m_core->sendToAllRaw(cmd::kSongStarted,
                             JoinFields(std::vector<std::string_view>(fields.begin(), fields.end())));
        const QString notice = QStringLiteral("当前歌曲来自 ") + entry.requester() + QStringLiteral(" 点播的《") +
                               entry.songName() + QStringLiteral("》");
        m_core->setStatusText(notice);
        m_core->setSongNotice(notice); // warns while the starting row still counts
        m_core->updateNowPlaying([&](NowPlaying& now) {
            now.coverRef = entry.columns[4];
            now.cover = w.cover;
            now.requester = entry.requester();
            now.title = entry.songName() + QStringLiteral(" - ") + entry.artists();
            now.modeCaption = QStringLiteral("正在点歌播放");
        });
        m_core->queue()->removeId(entry.id);
        if (after == AfterStart::BroadcastQueue) {
            m_core->BroadcastQueue();
            m_core->refreshQueueCaption();
        }
        startFinished(true);
    });
}

void Scheduler::beginRadio(const Start& start)
{
    // A radio song interrupted by a restart goes on first.
    const bool resumed = !m_resumeRadio.empty();
    const std::string songId = resumed ? m_resumeRadio : m_radio->nextSongId();
    const double startAt = resumed ? m_resumeSeconds : 0;
    const bool stayPaused = resumed && m_resumePaused;
    m_resumeRadio.clear();
    m_resumePaused = false;
    if (songId.empty()) {
        // No playlist (the service is down, the channel empty, or a new
        // channel's list still on its way): ask again now and then, and say
        // so once.
        if (m_radio->fetching())
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_lastEmptyRetry < 0 || now - m_lastEmptyRetry >= m_emptyRetryMs) {
            m_lastEmptyRetry = now;
            m_radio->refetch();
        }
        if (!m_emptyLogged) {
            m_emptyLogged = true;
            m_core->appendLog(QStringLiteral("\r\n电台播放列表为空，稍后重试"));
        }
        return;
    }
    m_emptyLogged = false;
    m_lastEmptyRetry = -1;
    m_inFlight = true;
    m_player->StopChannel(m_channel);
    setPaused(false);
    const int generation = m_generation;
    const int selection = m_radio->selection();
    const auto cancel = m_cancel;
    const SpeechKind speech = start.speech;
    const std::string base = m_radio->apiBase();
    QFuture<RadioSongWork> work = QtConcurrent::run(&m_pool, [base, songId, cancel] {
        // The web work: song link, picture, lyric file, picture bytes.
        HttpLimits limits;
        limits.cancel = cancel.get();
        ScopedHttpLimits scope(limits);
        RadioSongWork w;
        RadioSongLink(base, songId, w.song);
        w.loudness = cutTrackLoudness(w.song.linkAnswer);
        RadioSongInfo(base, songId, w.song);
        // The radio's lyric file is plain LRC; its real line breaks would
        // leave every line empty for the lyric tick.
        if (!w.song.lyricUrl.empty())
            w.lyrics = EscapeLineBreaks(responseText(HttpGetBytes(w.song.lyricUrl)));
        if (!w.song.pictureUrl.empty()) {
            const Bytes picture = HttpGetBytes(w.song.pictureUrl);
            w.picture = QByteArray(picture.data(), static_cast<qsizetype>(picture.size()));
        }
        return w;
    });
    finishLater(
        this, std::move(work),
        [this, speech, generation, selection, songId, resumed, startAt, stayPaused](const RadioSongWork& w) {
            if (generation != m_generation)
                return;
            if (selection != m_radio->selection()) {
                // The operator chose another channel meanwhile: this song is of
                // the old one. Drop it; the new channel's first entry follows.
                if (!m_pending && m_core->queue()->isEmpty() && m_core->randomPlay()) {
                    Start again;
                    again.radio = true;
                    again.speech = speech;
                    m_pending = again;
                }
                startFinished(false);
                return;
            }
            const RadioSongDetails& song = w.song;
            m_channel = m_player->CreateSongStream(song.streamUrl, startAt, w.loudness);
            QueueEntry radioRow;
            radioRow.columns = {QString::fromUtf8(cmd::utf8::kRandomSongWord), QString::fromStdString(song.title),
                                QString::fromStdString(song.artist),           QString::fromStdString(songId),
                                QString::fromStdString(song.pictureUrl),       QString()};
            m_current = CurrentSong{true, radioRow};
            m_player->PlayChannel(m_channel, false);
            if (stayPaused)
                PauseSong();
            m_lyrics = w.lyrics;
            const QString title = QString::fromStdString(song.title);
            const QString artist = QString::fromStdString(song.artist);
            if (m_core->voiceEnabled() && m_speech)
                m_speech(speech, QStringLiteral("即将播放的歌曲来自系统随机点播的") + title);
            m_core->sendToAllRaw(cmd::kRandomSong, JoinFields({cmd::kRandomSongWord, utf8ToGbk(song.title),
                                                               utf8ToGbk(song.artist), utf8ToGbk(song.pictureUrl)}));
            const QString notice = QStringLiteral("当前播放的歌曲来自系统随机点播的《") + title + QStringLiteral("》");
            m_core->setStatusText(notice);
            m_core->setSongNotice(notice);
            m_core->updateNowPlaying([&](NowPlaying& now) {
                now.coverRef = QString::fromStdString(song.pictureUrl);
                now.cover = w.picture;
                now.requester = QString::fromUtf8(cmd::utf8::kRandomSongWord);
                now.title = title + QStringLiteral(" - ") + artist;
                now.modeCaption = QStringLiteral("正在随机播放");
            });
            if (!resumed) // the playlist was not consulted
                m_radio->advance();
            startFinished(true);
        });
}

void Scheduler::PlayNow(int row)
{
    apply(Preset::PlayNow);
    if (m_core->queue()->isEmpty())
        return;
    // While another start is in flight the row waits as the pending start
    // and begins right after it.
    StartQueuedSong(row, SpeechKind::Second, {0, 1, 2, 4, 6}, AfterStart::BroadcastQueue);
    setPeriods(kKeep, 100, kKeep, kKeep);
}

void Scheduler::SkipSong()
{
    if (!m_core->queue()->isEmpty()) {
        apply(Preset::Request);
    } else if (m_core->randomPlay()) {
        apply(Preset::Random);
    } else {
        return; // nothing to move on to: the song stays, paused or not
    }
    m_player->StopChannel(m_channel);
    setPaused(false);
}

void Scheduler::PauseSong()
{
    m_player->PauseChannel(m_channel);
    setPaused(true);
}

void Scheduler::ResumeSong()
{
    m_player->PlayChannel(m_channel, false);
    setPaused(false);
}

void Scheduler::SeekSong(int permille)
{
    permille = std::clamp(permille, 0, 1000);
    m_player->SetChannelPosition(m_channel,
                                 static_cast<uint64_t>(permille) * m_player->ChannelLength(m_channel) / 1000);
    RequestProgressTick();
}

void Scheduler::DeleteSelected(int row)
{
    m_core->queue()->remove(row);
}

void Scheduler::ClearQueue()
{
    m_core->queue()->clear();
}

void Scheduler::randomPlayClicked(bool on)
{
    const bool stopped = m_player->ChannelState(m_channel) == AudioEngine::State::Stopped;
    if (on && m_core->queue()->isEmpty() && stopped)
        RandomStep();
    else if (!on && !m_core->queue()->isEmpty() && stopped)
        RequestTick();
}

void Scheduler::RequestProgressTick()
{
    progressTick(578, false);
}

void Scheduler::RandomProgressTick()
{
    progressTick(400, true);
}

void Scheduler::progressTick(int scale, bool random)
{
    // A start in flight has stopped the old song; the new one reports once it plays.
    if (m_inFlight)
        return;
    const uint64_t pos = m_player->ChannelPosition(m_channel);
    const uint64_t len = m_player->ChannelLength(m_channel);
    const ProgressReading r = readProgress(pos, len, AudioPlayer::kBytesPerSecond, scale);
    bool ended = r.ended();
    if (!r.known) {
        // No length yet: the stream is still opening, or it never opened.
        if (m_player->ChannelState(m_channel) != AudioEngine::State::Stopped)
            return;
        ended = true;
    }
    QString lyricLine = m_core->nowPlaying().lyricLine;
    int slider = r.slider;
    QString timeText = r.timeText();
    m_core->setProgressValue(r.value);
    m_core->setTimeValue(r.timeText());
    if (ended) {
        slider = 0;
        lyricLine.clear();
        timeText = QStringLiteral("00:00 | 00:00");
        if (random)
            RandomStep();
        else
            setPeriods(kKeep, 0, kKeep, kKeep);
    }
    if (!noLyrics(m_lyrics)) {
        const std::string line = LyricLineAt(m_lyrics, r.elapsed.toStdString());
        if (!line.empty()) {
            lyricLine = QString::fromStdString(line);
            m_core->sendToAll(cmd::kLyricChanged, lyricLine);
        }
        if (m_lyrics.find('[') == std::string::npos)
            lyricLine = QStringLiteral("当前歌词不支持滚动.");
    } else {
        lyricLine = QStringLiteral("当前暂无歌词");
    }
    m_core->updateNowPlaying([&](NowPlaying& now) {
        now.sliderPos = slider;
        now.timeText = timeText;
        now.lyricLine = lyricLine;
    });
}

} // namespace lirune::server
