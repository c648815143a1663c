/*
 * Keeps the rules a member left with and the time it was kicked, keyed by address and nickname,
 * each expiring after its own span. Expired entries are pruned only when the table is full.
 * rejoined hands the rules back once.
 */
#include "server/core/room/leaver_memory.h"

#include <algorithm>

namespace lirune::server {

namespace {
// A flood of distinct names cannot make the memory grow past this.
constexpr int kMaxEntries = 10000;
} // namespace

QString LeaverMemory::key(const QString& address, const QString& nickname)
{
    // A name cannot hold "|" (nickname_rule), so the key is unambiguous.
    return address + QLatin1Char('|') + nickname;
}

void LeaverMemory::prune(qint64 now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry& e = it.value();
        // Each part expires separately; an entry is erased only once both are gone.
        if (e.rules && now - e.leftAt >= m_rulesMs)
            e.rules.reset();
        if (e.kickedAt && now - *e.kickedAt >= m_kickMs)
            e.kickedAt.reset();
        it = (e.rules || e.kickedAt) ? std::next(it) : m_entries.erase(it);
    }
}

void LeaverMemory::left(const QString& address, const QString& nickname, const Rules& rules, qint64 now)
{
    // Only what a reconnect could undo is worth keeping.
    if (!rules.banned && rules.lastRequestMs < 0)
        return;
    if (m_entries.size() >= kMaxEntries)
        prune(now);
    // If pruning freed no room, this leaver is not remembered.
    if (m_entries.size() >= kMaxEntries)
        return;
    Entry& e = m_entries[key(address, nickname)];
    e.rules = rules;
    e.leftAt = now;
}

std::optional<LeaverMemory::Rules> LeaverMemory::rejoined(const QString& address, const QString& nickname, qint64 now)
{
    auto it = m_entries.find(key(address, nickname));
    if (it == m_entries.end() || !it->rules)
        return std::nullopt;
    std::optional<Rules> rules;
    // Rules older than the span are not returned but are still taken; the entry stays while a kick
    // is remembered.
    if (now - it->leftAt < m_rulesMs)
        rules = it->rules;
    it->rules.reset();
    if (!it->kickedAt)
        m_entries.erase(it);
    return rules;
}

void LeaverMemory::kicked(const QString& address, const QString& nickname, qint64 now)
{
    if (m_entries.size() >= kMaxEntries)
        prune(now);
    m_entries[key(address, nickname)].kickedAt = now;
}

qint64 LeaverMemory::kickWaitMs(const QString& address, const QString& nickname, qint64 now) const
{
    auto it = m_entries.find(key(address, nickname));
    if (it == m_entries.end() || !it->kickedAt)
        return 0;
    // Kicked at 10000 with the default 60000 ms, this gives 30000 at 40000, and 0 from 70000 on.
    return std::max<qint64>(0, *it->kickedAt + m_kickMs - now);
}

void LeaverMemory::lift(const QString& address, const QString& nickname)
{
    m_entries.remove(key(address, nickname));
}

} // namespace lirune::server
