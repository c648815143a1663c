#pragma once
// The server's player: opens the output once, makes one channel per song,
// and answers position, length and state in bytes of the decoded audio at
// 44100 Hz, 16-bit stereo. Channel handles are our own counters; 0 is no
// channel, and a channel replaced by a newer one reads as stopped.
#include <QObject>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/core/audio/audio_engine.h"

namespace lirune::server {

using ChannelHandle = uint32_t;

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr double kBytesPerSecond = 44100.0 * 2 * 2;

    // `engine` defaults to the libmpv engine.
    explicit AudioPlayer(std::unique_ptr<AudioEngine> engine = {}, QObject* parent = nullptr);
    ~AudioPlayer() override;

    void setOutputOptions(const AudioOutputOptions& options) { m_options = options; }

    bool InitDevice();
    void FreeDevice();
    bool deviceOpen() const;

    // From a file when `file` names one, else from `memory` when given, else
    // from `url`, starting `startSeconds` into it; 0 when there is nothing to
    // play or the engine refuses.
    // Plays at the level it has.
    ChannelHandle CreateStream(const std::string& file = {}, const std::string& memory = {},
                               const std::string& url = {}, uint64_t offset = 0, double startSeconds = 0);
    // A song from `url`: levelled toward the loudness target with its
    // measurement, or as an unmeasured song without one.
    ChannelHandle CreateSongStream(const std::string& url, double startSeconds,
                                   const std::optional<TrackLoudness>& loudness);

    // The room's loudness settings; a change applies at once to the song playing.
    void setLoudness(const LoudnessSettings& settings);
    const LoudnessSettings& loudness() const { return m_loudness; }
    // What is applied to the current channel now.
    AudioLevel currentLevel() const { return m_level; }
    void PlayChannel(ChannelHandle handle, bool restart = true);
    void PauseChannel(ChannelHandle handle);
    void StopChannel(ChannelHandle handle);
    uint64_t ChannelPosition(ChannelHandle handle) const;
    void SetChannelPosition(ChannelHandle handle, uint64_t bytes);
    uint64_t ChannelLength(ChannelHandle handle) const;
    AudioEngine::State ChannelState(ChannelHandle handle) const;
    double BytesToSeconds(ChannelHandle handle, uint64_t bytes) const;
    // Seconds heard of the channel at this instant (0 for any other channel).
    double livePosition(ChannelHandle handle) const;
    // The file or URL the channel plays; empty for any other channel.
    std::string channelSource(ChannelHandle handle) const;

signals:
    // The engine reported something (state, position, length).
    void changed();
    // The channel played to its end (not when it was stopped or replaced).
    void ended(ChannelHandle handle);

private:
    bool isCurrent(ChannelHandle handle) const { return handle != 0 && handle == m_current; }
    std::string materialise(const std::string& bytes);
    ChannelHandle create(const std::string& file, const std::string& memory, const std::string& url, uint64_t offset,
                         double startSeconds, const AudioLevel& level);

    std::unique_ptr<AudioEngine> m_engine;
    AudioOutputOptions m_options;
    ChannelHandle m_current = 0;
    std::string m_currentSource;
    ChannelHandle m_lastHandle = 0;
    bool m_sounding = false;                  // the current channel has played since it was loaded
    std::unique_ptr<QTemporaryDir> m_tempDir; // memory streams become files here
    std::string m_tempFile;
    LoudnessSettings m_loudness;
    bool m_currentIsSong = false;
    std::optional<TrackLoudness> m_currentLoudness;
    AudioLevel m_level;
};

} // namespace lirune::server
