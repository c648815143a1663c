/*
 * Tracks which request is playing and when songs finished, for the replay cool-down. playing is
 * called on each change of song, and the request it replaces is recorded by finished. finished
 * keeps one entry per key, at its latest end, and prune trims the deque from its oldest end by
 * count and age.
 */
#include "server/core/room/recent_songs.h"

#include <algorithm>

namespace lirune::server {

QString songKey(const QueueEntry& entry)
{
    const QString id = entry.columns[3].trimmed();
    if (!id.isEmpty())
        return QStringLiteral("id:") + id;
    // Without an id the key joins the trimmed name and artists with the 0x1f unit separator, so "A
    // B" by "C" and "A" by "B C" stay different keys.
    return QStringLiteral("name:") + entry.songName().trimmed() + QChar(0x1f) + entry.artists().trimmed();
}

void RecentSongs::playing(const std::optional<QueueEntry>& entry, qint64 nowMs)
{
    const std::optional<QString> key = entry ? std::optional<QString>(songKey(*entry)) : std::nullopt;
    // The same request going on (a resume after a restart) has not finished.
    if (m_playingKey && m_playingKey != key)
        finished(*m_playingKey, m_playingName, nowMs);
    m_playingKey = key;
    m_playingName = entry ? entry->songName() : QString();
}

std::optional<qint64> RecentSongs::finishedAt(const QString& key) const
{
    for (auto it = m_songs.rbegin(); it != m_songs.rend(); ++it)
        if (it->key == key)
            return it->finishedAtMs;
    return std::nullopt;
}

void RecentSongs::restore(const std::deque<Song>& songs, qint64 nowMs)
{
    m_songs = songs;
    // The sort restores oldest-first order, which prune relies on; any duplicate keys keep the
    // latest last, where finishedAt's reverse scan finds it first.
    std::stable_sort(m_songs.begin(), m_songs.end(),
                     [](const Song& a, const Song& b) { return a.finishedAtMs < b.finishedAtMs; });
    prune(nowMs);
}

void RecentSongs::finished(const QString& key, const QString& name, qint64 nowMs)
{
    // One entry per song: its latest end.
    std::erase_if(m_songs, [&key](const Song& s) { return s.key == key; });
    m_songs.push_back({key, name, nowMs});
    prune(nowMs);
}

void RecentSongs::prune(qint64 nowMs)
{
    // Only the front is tested for age, which holds because the deque is kept oldest first.
    while (!m_songs.empty() &&
           (m_songs.size() > static_cast<size_t>(kMaxSongs) || nowMs - m_songs.front().finishedAtMs > kMaxAgeMs))
        m_songs.pop_front();
}

} // namespace lirune::server
