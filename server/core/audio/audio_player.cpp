/*
 * Wraps an AudioEngine, a libmpv one when none is given, as a player with one live channel. Each
 * successful create loads a source paused and hands out a fresh nonzero handle, and every channel
 * call compares its handle with the current one, so older handles read as stopped. Memory blocks,
 * and files read from an offset, are written to one temporary file that the engine then plays. The
 * engine's change callback tracks whether the channel has sounded and emits ended when it falls
 * back to stopped, then changed. InitDevice must succeed before any create returns a handle.
 */
#include "server/core/audio/audio_player.h"

#include <QFile>
#include <cmath>
#include <fstream>
#include <sys/stat.h>

#include "server/core/audio/mpv_engine.h"

namespace lirune::server {

AudioPlayer::AudioPlayer(std::unique_ptr<AudioEngine> engine, QObject* parent)
    : QObject(parent), m_engine(std::move(engine))
{
    if (!m_engine)
        m_engine = std::make_unique<MpvEngine>();
    // Runs on every engine report: any state other than Stopped marks the channel as sounding, and
    // only the step from sounding to Stopped emits ended, once, because m_sounding is cleared
    // first.
    m_engine->onChanged = [this] {
        const AudioEngine::State state = m_engine->state();
        if (m_current != 0 && state != AudioEngine::State::Stopped) {
            m_sounding = true;
        } else if (m_current != 0 && m_sounding) {
            m_sounding = false;
            emit ended(m_current);
        }
        emit changed();
    };
}

AudioPlayer::~AudioPlayer()
{
    FreeDevice();
}

bool AudioPlayer::InitDevice()
{
    return m_engine->open(m_options);
}

void AudioPlayer::FreeDevice()
{
    m_engine->close();
    // Zeroing the handle makes every handle given out so far read as stopped.
    m_current = 0;
    m_sounding = false;
    if (!m_tempFile.empty())
        QFile::remove(QString::fromStdString(m_tempFile));
    m_tempFile.clear();
}

bool AudioPlayer::deviceOpen() const
{
    return m_engine->isOpen();
}

std::string AudioPlayer::materialise(const std::string& bytes)
{
    // The engine plays files and URLs; a memory block is written to a file
    // only this process can read, replaced with each new block.
    if (!m_tempDir) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid())
            return {};
    }
    if (!m_tempFile.empty())
        QFile::remove(QString::fromStdString(m_tempFile));
    // Named after the handle create hands out next if loading succeeds; after handle 3 the file is
    // stream-4.
    m_tempFile = m_tempDir->filePath(QStringLiteral("stream-%1").arg(m_lastHandle + 1)).toStdString();
    std::ofstream out(m_tempFile, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An empty path on a failed write makes create return 0.
    return out ? m_tempFile : std::string();
}

ChannelHandle AudioPlayer::CreateStream(const std::string& file, const std::string& memory, const std::string& url,
                                        uint64_t offset, double startSeconds)
{
    // A default AudioLevel is 0 dB with no normaliser, which removes any level left by an earlier
    // song.
    const ChannelHandle h = create(file, memory, url, offset, startSeconds, {});
    if (h)
        m_currentIsSong = false;
    return h;
}

ChannelHandle AudioPlayer::CreateSongStream(const std::string& url, double startSeconds,
                                            const std::optional<TrackLoudness>& loudness)
{
    const ChannelHandle h = create({}, {}, url, 0, startSeconds, levelFor(m_loudness, loudness));
    if (h) {
        m_currentIsSong = true;
        m_currentLoudness = loudness;
    }
    return h;
}

void AudioPlayer::setLoudness(const LoudnessSettings& settings)
{
    m_loudness = settings;
    // Only a song channel is releveled; a CreateStream channel keeps its neutral level.
    if (m_current != 0 && m_currentIsSong) {
        m_level = levelFor(m_loudness, m_currentLoudness);
        m_engine->setLevel(m_level);
    }
}

ChannelHandle AudioPlayer::create(const std::string& file, const std::string& memory, const std::string& url,
                                  uint64_t offset, double startSeconds, const AudioLevel& level)
{
    if (file.empty() && memory.empty() && url.empty())
        return 0;
    std::string source;
    struct stat st {};
    // A file counts only when it exists and is a regular file; otherwise memory, then url, is
    // used.
    if (!file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (offset == 0) {
            source = file;
        } else {
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            source = materialise(rest);
        }
    } else if (memory.empty()) {
        source = url;
    } else {
        // An offset at or past the block's end writes an empty file.
        source = materialise(offset < memory.size() ? memory.substr(offset) : std::string());
    }
    // Also 0 when the device is not open, so nothing is loaded before InitDevice.
    if (source.empty() || !m_engine->isOpen())
        return 0;
    // The level is in place before the first sample plays.
    m_engine->setLevel(level);
    m_level = level;
    // The new channel waits paused until it is played, as a created stream does.
    if (!m_engine->load(source, true, startSeconds))
        return 0;
    // Skips 0 on wraparound: after 4294967295 the increment gives 0, so the next handle is 1.
    m_current = ++m_lastHandle;
    if (m_current == 0)
        m_current = ++m_lastHandle;
    m_currentSource = source;
    m_sounding = false;
    return m_current;
}

void AudioPlayer::PlayChannel(ChannelHandle handle, bool restart)
{
    if (!isCurrent(handle))
        return;
    // With restart false the channel resumes where it is.
    if (restart)
        m_engine->seek(0);
    m_engine->setPaused(false);
}

void AudioPlayer::PauseChannel(ChannelHandle handle)
{
    if (isCurrent(handle) && m_engine->state() != AudioEngine::State::Stopped)
        m_engine->setPaused(true);
}

void AudioPlayer::StopChannel(ChannelHandle handle)
{
    if (!isCurrent(handle))
        return;
    // Cleared before stopping so that the Stopped report does not emit ended.
    m_sounding = false;
    m_engine->stop();
}

uint64_t AudioPlayer::ChannelPosition(ChannelHandle handle) const
{
    if (!isCurrent(handle))
        return 0;
    // Whole sample frames (4 bytes each).
    return static_cast<uint64_t>(std::llround(m_engine->position() * kBytesPerSecond / 4)) * 4;
}

void AudioPlayer::SetChannelPosition(ChannelHandle handle, uint64_t bytes)
{
    // 352800 bytes seek to 2 s.
    if (isCurrent(handle))
        m_engine->seek(static_cast<double>(bytes) / kBytesPerSecond);
}

uint64_t AudioPlayer::ChannelLength(ChannelHandle handle) const
{
    if (!isCurrent(handle))
        return 0;
    return static_cast<uint64_t>(std::llround(m_engine->duration() * kBytesPerSecond / 4)) * 4;
}

AudioEngine::State AudioPlayer::ChannelState(ChannelHandle handle) const
{
    return isCurrent(handle) ? m_engine->state() : AudioEngine::State::Stopped;
}

double AudioPlayer::livePosition(ChannelHandle handle) const
{
    return isCurrent(handle) ? m_engine->livePosition() : 0;
}

std::string AudioPlayer::channelSource(ChannelHandle handle) const
{
    return isCurrent(handle) ? m_currentSource : std::string();
}

// The handle is ignored: every channel uses the same fixed rate.
double AudioPlayer::BytesToSeconds(ChannelHandle, uint64_t bytes) const
{
    return static_cast<double>(bytes) / kBytesPerSecond;
}

} // namespace lirune::server
