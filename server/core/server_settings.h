#pragma once
// The operator's settings: the room's (interval, group name, the skip, fair
// queue and random switches) and the voice switch and voice. Each setter
// tells the room what changed, as the window's controls always did, and
// sys.ini is written soon after every change.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "server/core/config/sys_ini.h"
#include "server/core/room/room_broadcaster.h"
#include "server/core/room/room_settings.h"

namespace lirune::server {

class WriteThrottle;

class ServerSettings : public QObject {
    Q_OBJECT
public:
    // `room` is the settings the dispatcher and the playback read; it must
    // outlive this object, as must `broadcaster`.
    ServerSettings(RoomSettings& room, RoomBroadcaster& broadcaster, QString sysIniPath, int saveIntervalMs,
                   QObject* parent = nullptr);
    ~ServerSettings() override;

    QString intervalText() const { return m_room.interval; }
    void setIntervalText(const QString& text);
    QString groupName() const { return m_room.groupName; }
    void setGroupName(const QString& name);
    bool allowSkip() const { return m_room.allowSkip; }
    void setAllowSkip(bool on);
    bool randomPlay() const { return m_room.randomPlay; }
    void setRandomPlay(bool on);
    // Requesters take turns in the queue ("公平排队").
    bool fairQueue() const { return m_room.fairQueue; }
    void setFairQueue(bool on);
    // A client's skip is a vote; half the room skips ("投票切歌").
    bool voteSkip() const { return m_room.voteSkip; }
    void setVoteSkip(bool on);
    // The queue rules; numbers below 0 count as 0 (off).
    const QueueRuleSettings& queueRules() const { return m_room.queueRules; }
    bool noDuplicates() const { return m_room.queueRules.noDuplicates; }
    void setNoDuplicates(bool on);
    void setMaxWaitingPerUser(int songs);
    void setReplayCooldownMinutes(int minutes);
    void setMaxSongMinutes(int minutes);
    // The rules room.json kept: taken only when there was no sys.ini to
    // hold them, which otherwise decides as for every other room setting.
    void restoreQueueRules(const QueueRuleSettings& rules);
    // Songs levelled toward the loudness target ("响度均衡").
    bool loudness() const { return m_loudness; }
    void setLoudness(bool on);
    bool voiceEnabled() const { return m_voiceEnabled; }
    void setVoiceEnabled(bool on);
    int voiceIndex() const { return m_voiceIndex; }
    void setVoiceIndex(int index);
    // "0", "1", "3" or "4", from the voice list's item.
    QString VoiceCode() const;

    // Takes sys.ini's values as read at start-up (nobody is online: nothing
    // is sent); false when there was no file.
    bool load(const std::optional<SysIniValues>& saved);
    // Writes sys.ini now, and what was still waiting to be written.
    bool write();
    void flushWrites();
    const QString& sysIniPath() const { return m_path; }

signals:
    void changed();
    void logAppended(const QString& text);
    // The operator clicked random play (also when it stays as it was).
    void randomPlaySet(bool on);
    // Voting was switched: votes cast so far are void.
    void voteSkipSwitched();
    // The loudness switch changed, or took sys.ini's value.
    void loudnessSwitched(bool on);

private:
    void edited();
    // Sets one rule's number and logs what it is now.
    void setRuleNumber(int QueueRuleSettings::*field, int value, const QString& name);

    RoomSettings& m_room;
    RoomBroadcaster& m_broadcaster;
    QString m_path;
    bool m_voiceEnabled = true;
    bool m_loudness = true;
    bool m_fromFile = false; // sys.ini existed at start-up
    int m_voiceIndex = 0;
    std::unique_ptr<WriteThrottle> m_writer;
};

} // namespace lirune::server
