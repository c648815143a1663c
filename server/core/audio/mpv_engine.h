#pragma once
// AudioEngine over libmpv. libmpv's wakeup callback only queues a drain of
// its events on the owning thread; all state lives on that thread.
#include <QObject>

#include "server/core/audio/audio_engine.h"

struct mpv_handle;
struct mpv_event;

namespace lirune::server {

class MpvEngine : public QObject, public AudioEngine {
    Q_OBJECT
public:
    explicit MpvEngine(QObject* parent = nullptr);
    ~MpvEngine() override;

    bool open(const AudioOutputOptions& options) override;
    void close() override;
    bool isOpen() const override { return m_mpv != nullptr; }

    bool load(const std::string& source, bool paused, double startSeconds = 0) override;
    void setPaused(bool paused) override;
    void stop() override;
    void seek(double seconds) override;
    void setLevel(const AudioLevel& level) override;

    double position() const override;
    double duration() const override { return m_duration; }
    State state() const override;
    double livePosition() const override;

private:
    void drainEvents();
    void handleEvent(const mpv_event& event);

    mpv_handle* m_mpv = nullptr;
    bool m_drainQueued = false;

    // libmpv numbers every loaded source; events of any other source than the
    // newest are stale (a source replaced before it started sends none).
    long long m_currentEntry = -1;
    long long m_lastStartedEntry = -1;
    bool m_fileLoaded = false;
    bool m_ended = true;
    bool m_endedAtEof = false;
    bool m_paused = false;
    bool m_pausedForCache = false;
    double m_position = 0;
    double m_duration = 0;
    // Seeks asked for and not yet landed: the positions libmpv reports
    // meanwhile are from before the seek and would pull the slider back.
    int m_seeksInFlight = 0;
    AudioLevel m_level;
};

} // namespace lirune::server
