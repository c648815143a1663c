#include "server/core/playback/scheduler.h"

#include "protocol/outgoing.h"
#include "protocol/song_start.h"
#include "server/core/playback/lyrics.h"

namespace lirune::server {

namespace {

constexpr int kKeep = -1; // leave a timer's period as it is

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

Scheduler::Scheduler(AudioPlayer& player, QueueModel& queue, RoomBroadcaster& room, const RoomSettings& settings,
                     SongStarter& starter, NowPlaying& now, QObject* parent)
    : QObject(parent), m_player(player), m_queue(queue), m_room(room), m_settings(settings), m_starter(starter),
      m_now(now)
{
    m_requestTimer.setObjectName(QStringLiteral("时钟1"));
    m_progressTimer.setObjectName(QStringLiteral("time"));
    m_randomTimer.setObjectName(QStringLiteral("点播歌曲播放"));
    m_randomProgressTimer.setObjectName(QStringLiteral("随机播放时钟"));
    connect(&m_requestTimer, &QTimer::timeout, this, &Scheduler::RequestTick);
    connect(&m_progressTimer, &QTimer::timeout, this, &Scheduler::RequestProgressTick);
    connect(&m_randomTimer, &QTimer::timeout, this, &Scheduler::RandomTick);
    connect(&m_randomProgressTimer, &QTimer::timeout, this, &Scheduler::RandomProgressTick);
    connect(&starter, &SongStarter::songStarted, this, [this] {
        // Clients show the new title until its first line is due.
        m_lyricSecond.clear();
        m_now.roomLyricLine.clear();
    });
    connect(&player, &AudioPlayer::ended, this, [this](ChannelHandle handle) {
        if (handle == m_starter.channel())
            onEnded();
    });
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

void Scheduler::requestArrived()
{
    // Only an idle queue watch: random play hands over on its own ticks.
    if (m_starter.inFlight() || (m_mode != Mode::Watch && m_mode != Mode::Requested))
        return;
    if (songState() == AudioEngine::State::Stopped)
        RequestTick();
}

void Scheduler::onEnded()
{
    // The song played to its end: move on now rather than at the next tick.
    if (m_starter.inFlight())
        return;
    if (m_mode == Mode::Watch || m_mode == Mode::Requested)
        RequestTick();
    else if (m_mode == Mode::Random || m_mode == Mode::HandOver)
        RandomStep();
}

void Scheduler::RequestTick()
{
    if (!m_queue.isEmpty()) {
        apply(Preset::Request);
        if (songState() == AudioEngine::State::Stopped)
            startQueued(0, proto::TrailingSeparator::Yes, true);
        m_room.updateQueueCaption();
    }
    if (m_queue.isEmpty() && m_settings.randomPlay) {
        apply(Preset::Random);
        if (songState() != AudioEngine::State::Stopped)
            return; // the last song plays out first
        startRadio();
    }
}

void Scheduler::RandomTick()
{
    RandomStep();
    apply(Preset::AfterRandomTick);
}

void Scheduler::RandomStep()
{
    const AudioEngine::State state = songState();
    if (m_queue.isEmpty()) {
        if (!m_settings.randomPlay)
            apply(Preset::RequestFromRandom);
        if (state == AudioEngine::State::Stopped && m_settings.randomPlay) {
            apply(Preset::Random);
            startRadio();
        }
    }
    // A paused radio song keeps the request waiting; a playing one is cut off.
    if (!m_queue.isEmpty() && (state == AudioEngine::State::Playing || state == AudioEngine::State::Stopped)) {
        apply(Preset::RequestFromRandom);
        startQueued(0, proto::TrailingSeparator::No, false);
    }
}

AudioEngine::State Scheduler::songState() const
{
    return m_player.ChannelState(m_starter.channel());
}

void Scheduler::startQueued(int row, proto::TrailingSeparator trailing, bool broadcastQueue)
{
    if (row < 0 || row >= m_queue.size())
        return;
    // A song start sets `time` to 100 where it is asked for, so the presets
    // written after it (a random tick's) hold, as they would for a start that
    // finished at once.
    setPeriods(kKeep, 100, kKeep, kKeep);
    m_starter.startQueued(row == 0 ? 0 : m_queue.at(row).id, trailing, broadcastQueue);
}

void Scheduler::startRadio()
{
    m_starter.startRadio();
}

void Scheduler::PlayNow(int row)
{
    apply(Preset::PlayNow);
    if (m_queue.isEmpty())
        return;
    // While another start is in flight the row waits as the pending start
    // and begins right after it.
    startQueued(row, proto::TrailingSeparator::Yes, true);
    setPeriods(kKeep, 100, kKeep, kKeep);
}

void Scheduler::SkipSong()
{
    if (!m_queue.isEmpty()) {
        apply(Preset::Request);
    } else if (m_settings.randomPlay) {
        apply(Preset::Random);
    } else {
        return; // nothing to move on to: the song stays, paused or not
    }
    m_starter.stop();
}

void Scheduler::PauseSong()
{
    m_starter.pause();
}

void Scheduler::ResumeSong()
{
    m_starter.resume();
}

void Scheduler::SeekSong(int permille)
{
    permille = std::clamp(permille, 0, 1000);
    const ChannelHandle channel = m_starter.channel();
    m_player.SetChannelPosition(channel, static_cast<uint64_t>(permille) * m_player.ChannelLength(channel) / 1000);
    m_lyricSecond.clear(); // the line at the new position goes out even when it was told before
    RequestProgressTick();
    emit positionMoved();
}

void Scheduler::randomPlayClicked(bool on)
{
    const bool stopped = songState() == AudioEngine::State::Stopped;
    if (on && m_queue.isEmpty() && stopped)
        RandomStep();
    else if (!on && !m_queue.isEmpty() && stopped)
        RequestTick();
}

void Scheduler::RequestProgressTick()
{
    progressTick(proto::kRequestProgressScale, false);
}

void Scheduler::RandomProgressTick()
{
    progressTick(proto::kRandomProgressScale, true);
}

void Scheduler::progressTick(int scale, bool random)
{
    // A start in flight has stopped the old song; the new one reports once it plays.
    if (m_starter.inFlight())
        return;
    const ChannelHandle channel = m_starter.channel();
    const uint64_t pos = m_player.ChannelPosition(channel);
    const uint64_t len = m_player.ChannelLength(channel);
    const ProgressReading r = readProgress(pos, len, AudioPlayer::kBytesPerSecond, scale);
    bool ended = r.ended();
    if (!r.known) {
        // No length yet: the stream is still opening, or it never opened.
        if (songState() != AudioEngine::State::Stopped)
            return;
        ended = true;
    }
    QString lyricLine = m_now.lyricLine;
    int slider = r.slider;
    QString timeText = r.timeText();
    m_room.setProgressValue(r.value);
    m_room.setTimeValue(r.timeText());
    if (ended) {
        slider = 0;
        lyricLine.clear();
        timeText = QStringLiteral("00:00 | 00:00");
        if (random)
            RandomStep();
        else
            setPeriods(kKeep, 0, kKeep, kKeep);
    }
    const std::string& lyrics = m_starter.lyrics();
    if (!noLyrics(lyrics)) {
        tellLyricLine(lyrics, r, lyricLine);
        if (lyrics.find('[') == std::string::npos)
            lyricLine = QStringLiteral("当前歌词不支持滚动.");
    } else {
        lyricLine = QStringLiteral("当前暂无歌词");
    }
    m_now.sliderPos = slider;
    m_now.timeText = timeText;
    m_now.lyricLine = lyricLine;
    emit nowPlayingChanged();
}

// Each line goes to the room once, on the first tick of its second: clients
// keep a line until the next one, and a newcomer is told it on joining.
void Scheduler::tellLyricLine(const std::string& lyrics, const ProgressReading& r, QString& label)
{
    if (r.elapsed == m_lyricSecond)
        return;
    const bool afresh = m_lyricSecond.isEmpty();
    m_lyricSecond = r.elapsed;
    std::string line = LyricLineAt(lyrics, r.elapsed.toStdString());
    // Landing between stamps (a seek, a resumed song) still shows the line sung there.
    if (line.empty() && afresh)
        line = lyricLineInEffect(lyrics, r.elapsedSeconds);
    if (line.empty())
        return;
    label = QString::fromStdString(line);
    m_now.roomLyricLine = label;
    m_room.broadcast(proto::lyricChanged(line));
}

} // namespace lirune::server
