#pragma once
// The seam between the player and the library that makes sound. One engine
// plays one source at a time; loading another replaces it.
#include <functional>
#include <string>

#include "server/core/audio/loudness_level.h"

namespace lirune::server {

struct AudioOutputOptions {
    // The output driver: "" for the system's default, "null" for silence,
    // "pcm:FILE" to append what plays to FILE as raw samples (32-bit float,
    // stereo, 44.1 kHz), songs one after the other.
    std::string output;
    // With the null output: play as fast as the audio decodes.
    bool untimed = false;
    // Playback speed (tests run songs faster than real time).
    double speed = 1.0;

    // The same output for a second player of the process (speech): a device
    // is shared, a pcm file is not ("a.wav" gives "a-speech.wav" beside it).
    AudioOutputOptions beside(const std::string& name) const
    {
        AudioOutputOptions o = *this;
        if (output.rfind("pcm:", 0) == 0) {
            const size_t dot = output.rfind('.');
            const bool hasExt = dot != std::string::npos && output.find('/', dot) == std::string::npos && dot > 4;
            o.output = hasExt ? output.substr(0, dot) + "-" + name + output.substr(dot) : output + "-" + name;
        }
        return o;
    }
};

class AudioEngine {
public:
    enum class State { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

    virtual ~AudioEngine() = default;

    virtual bool open(const AudioOutputOptions& options) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Starts loading a URL or file path, paused or not, from `startSeconds`
    // into it. Returns false when the engine refused the request outright.
    virtual bool load(const std::string& source, bool paused, double startSeconds = 0) = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void stop() = 0;
    virtual void seek(double seconds) = 0;
    // The level applied on top of the volume, to what plays now and what is
    // loaded next.
    virtual void setLevel(const AudioLevel& level) = 0;

    // Seconds; 0 when unknown. An ended source reports its duration.
    virtual double position() const = 0;
    virtual double duration() const = 0;
    virtual State state() const = 0;
    // The position being heard at this instant, for listeners playing in
    // step; engines without a finer clock answer `position()`.
    virtual double livePosition() const { return position(); }

    // Called on the owning thread whenever the engine's state may have changed.
    std::function<void()> onChanged;
};

} // namespace lirune::server
