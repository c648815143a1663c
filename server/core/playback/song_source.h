#pragma once
// The web work of a song start: what a queued row or a radio song needs
// before it can play. The calls block and run on the starter's worker; the
// real source asks the catalogue and radio APIs over HTTP, tests answer
// from local files.
#include <QByteArray>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "common/radioapi.h"
#include "server/core/audio/loudness_level.h"
#include "server/core/room/queue_model.h"

namespace lirune::server {

struct QueuedSongWork {
    std::string url;
    std::string lyrics;
    QByteArray cover;
    std::optional<TrackLoudness> loudness; // where the catalogue measured it
};

struct RadioSongWork {
    RadioSongDetails song;
    std::string lyrics;
    QByteArray picture;
    std::optional<TrackLoudness> loudness; // a local catalogue's song, measured
};

class SongSource {
public:
    virtual ~SongSource() = default;
    // Stream address, lyrics and cover of a queued row. `cancel` raised: give up at once.
    virtual QueuedSongWork fetchQueued(const QueueEntry& entry, const std::atomic<bool>* cancel) const = 0;
    // Link, picture address, lyric file and picture of a radio song.
    virtual RadioSongWork fetchRadio(const std::string& songId, const std::atomic<bool>* cancel) const = 0;
};

// The catalogue (music API) and the radio API over HTTP. The web work of
// one start ends by `timeout`, so a catalogue that hangs costs the room that
// long and no more.
class WebSongSource final : public SongSource {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{20000};

    WebSongSource(std::string musicApiBase, std::string radioApiBase,
                  std::chrono::milliseconds timeout = kDefaultTimeout)
        : m_musicApiBase(std::move(musicApiBase)), m_radioApiBase(std::move(radioApiBase)), m_timeout(timeout)
    {
    }
    QueuedSongWork fetchQueued(const QueueEntry& entry, const std::atomic<bool>* cancel) const override;
    RadioSongWork fetchRadio(const std::string& songId, const std::atomic<bool>* cancel) const override;

private:
    const std::string m_musicApiBase;
    const std::string m_radioApiBase;
    const std::chrono::milliseconds m_timeout;
};

} // namespace lirune::server
