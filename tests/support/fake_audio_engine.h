#pragma once
// An AudioEngine with no sound and no clock of its own: a loaded source
// plays only as far as the test moves it, and reports changes from the
// event loop, as the libmpv engine does.
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "server/core/audio/audio_engine.h"

namespace lirune::test {

class FakeAudioEngine final : public server::AudioEngine {
public:
    struct Load {
        std::string source;
        double startSeconds = 0;
    };
    // Length in seconds of each source the test knows; others open as 60 s.
    std::map<std::string, double> durations;
    std::vector<Load> loads; // every source loaded, in order
    std::vector<server::AudioLevel> levels; // every level set, in order

    bool open(const server::AudioOutputOptions&) override { return m_open = true; }
    void close() override
    {
        m_open = false;
        m_state = State::Stopped;
    }
    bool isOpen() const override { return m_open; }
    bool load(const std::string& source, bool paused, double startSeconds) override
    {
        loads.push_back({source, startSeconds});
        const auto known = durations.find(source);
        m_duration = known == durations.end() ? 60.0 : known->second;
        m_position = std::min(startSeconds, m_duration);
        m_state = paused ? State::Paused : State::Playing;
        changed();
        return true;
    }
    void setPaused(bool paused) override
    {
        if (m_state == State::Stopped)
            return;
        m_state = paused ? State::Paused : State::Playing;
        changed();
    }
    // Stopped, the source is gone: nothing to report.
    void stop() override
    {
        m_state = State::Stopped;
        m_position = 0;
        m_duration = 0;
        changed();
    }
    void seek(double seconds) override
    {
        m_position = std::clamp(seconds, 0.0, m_duration);
        changed();
    }
    void setLevel(const server::AudioLevel& level) override { levels.push_back(level); }
    double position() const override { return m_position; }
    double duration() const override { return m_duration; }
    State state() const override { return m_state; }

    // The source plays on by `seconds`; at its end it stops, as an ended
    // stream does, keeping its length as its position.
    void play(double seconds)
    {
        if (m_state != State::Playing)
            return;
        m_position = std::min(m_position + seconds, m_duration);
        if (m_position >= m_duration)
            m_state = State::Stopped;
        changed();
    }
    void playToEnd() { play(m_duration); }
    const std::string& lastSource() const { return loads.back().source; }

private:
    void changed()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                if (onChanged)
                    onChanged();
            },
            Qt::QueuedConnection);
    }

    QObject m_context;
    bool m_open = false;
    State m_state = State::Stopped;
    double m_position = 0;
    double m_duration = 0;
};

} // namespace lirune::test
