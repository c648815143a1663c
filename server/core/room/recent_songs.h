#pragma once
// The songs that finished playing lately, by song key, for the replay
// cool-down. Kept in room.json, so a restart does not reset the cool-down;
// bounded in count and age.
#include <QString>
#include <deque>
#include <optional>

#include "server/core/room/queue_model.h"

namespace lirune::server {

// Two requests are the same song when their catalogue ids match; a song
// without an id is its name and artists.
QString songKey(const QueueEntry& entry);

class RecentSongs {
public:
    static constexpr int kMaxSongs = 500;
    static constexpr qint64 kMaxAgeMs = 24LL * 60 * 60 * 1000; // the longest cool-down there is

    struct Song {
        QString key;
        QString name;
        qint64 finishedAtMs = 0; // wall clock, milliseconds since the epoch

        bool operator==(const Song&) const = default;
    };

    // The request playing now, or none; the one it replaces (if any) finished
    // at `nowMs`. Radio songs are not requests and count as none.
    void playing(const std::optional<QueueEntry>& entry, qint64 nowMs);
    const std::optional<QString>& playingKey() const { return m_playingKey; }

    // When the song of `key` last finished; nullopt when not lately.
    std::optional<qint64> finishedAt(const QString& key) const;

    // Oldest first.
    const std::deque<Song>& songs() const { return m_songs; }
    // Takes the songs room.json held, dropping what is too old or too many.
    void restore(const std::deque<Song>& songs, qint64 nowMs);

private:
    void finished(const QString& key, const QString& name, qint64 nowMs);
    void prune(qint64 nowMs);

    std::deque<Song> m_songs;
    std::optional<QString> m_playingKey;
    QString m_playingName;
};

} // namespace lirune::server
