#pragma once
// What the room keeps of a member after it leaves, by the address it came
// from and the name it used, so that reconnecting does not undo a ban, the
// request interval or a kick.
#include <QHash>
#include <QString>
#include <optional>

namespace lirune::server {

class LeaverMemory {
public:
    struct Rules {
        bool banned = false;
        qint64 lastRequestMs = -1; // monotonic; -1: none
    };

    // How long each is kept, in milliseconds.
    explicit LeaverMemory(qint64 rulesMs = 10 * 60 * 1000, qint64 kickMs = 60 * 1000)
        : m_rulesMs(rulesMs), m_kickMs(kickMs)
    {
    }

    // A member left at `now` with these rules.
    void left(const QString& address, const QString& nickname, const Rules& rules, qint64 now);
    // The rules a member left with, if recent; taken, as the new row holds them.
    std::optional<Rules> rejoined(const QString& address, const QString& nickname, qint64 now);
    void kicked(const QString& address, const QString& nickname, qint64 now);
    // How long until a kicked address and name may rejoin; 0 when they may.
    qint64 kickWaitMs(const QString& address, const QString& nickname, qint64 now) const;
    // The operator lifted the ban: the kick and the ban are forgotten.
    void lift(const QString& address, const QString& nickname);

    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        std::optional<Rules> rules;
        qint64 leftAt = 0;
        std::optional<qint64> kickedAt;
    };
    static QString key(const QString& address, const QString& nickname);
    void prune(qint64 now);

    qint64 m_rulesMs;
    qint64 m_kickMs;
    QHash<QString, Entry> m_entries;
};

} // namespace lirune::server
