#pragma once
// The room's dispatcher: what the server does with each channel event, the
// operator's commands on a user, and the room's broadcasts. Every handler
// runs on the thread that owns the room, one at a time.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string_view>

#include "protocol/channel_event.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "server/core/playback/now_playing.h"
#include "server/core/room/leaver_memory.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/room_broadcaster.h"
#include "server/core/room/room_link.h"
#include "server/core/room/room_settings.h"
#include "server/core/room/skip_vote.h"
#include "server/core/room/user_list_model.h"

namespace lirune::server {

class QueueRules;

class RoomDispatcher : public QObject, public RoomBroadcaster {
    Q_OBJECT
public:
    // Monotonic milliseconds, for the request and speech limits.
    using Clock = std::function<qint64()>;

    // Everything is borrowed and must outlive the dispatcher.
    RoomDispatcher(RoomLink& link, UserListModel& users, QueueModel& queue, const RoomSettings& settings,
                   const NowPlaying& now, Clock clock, QObject* parent = nullptr);

    // One notification of the channel.
    void HandleChannelEvent(const ChannelEvent& event);
    // The service stopped: kicks still waiting are forgotten, and so is the
    // progress the room was told, which nobody connected later has seen.
    void connectionsClosed()
    {
        ++m_epoch;
        m_progressValue.clear();
        m_timeValue.clear();
    }

    // Why `name` from `address` may not come back yet (a recent kick); empty
    // when it may. Web guests ask before they take a place.
    QString rejoinProblem(const QString& address, const QString& name) const;

    // Operator commands on a row of the online-user list.
    void kickUser(int row);
    void banUser(int row);
    void unbanUser(int row);

    // The rules members' requests must pass; none: every request is taken.
    void setQueueRules(QueueRules* rules) { m_rules = rules; }

    // The queue.
    void AddToQueue(ConnectionHandle key, const QStringList& fields);
    // The song names a user has waiting, in queue order.
    QStringList waitingRequests(const OnlineUser& user) const;
    void BroadcastQueue() override;
    void BroadcastUserList();

    // A block of protocol/outgoing.h to every online user, or to one.
    void broadcast(PackedBlock block) override;
    void sendTo(ConnectionHandle handle, PackedBlock block);
    void setProgressValue(const QString& value) override; // "歌曲进度" on change
    void setTimeValue(const QString& value) override;     // "歌曲时间" on change
    void warnIfQueueRunsLow() override;                   // "歌曲剩余不足" when 4 rows
    int memberCount() const override { return m_users.size(); }

    // A song started: votes are for the song now playing.
    void songStarted();
    void resetSkipVote() { m_skipVote.reset(); }

    QString usersCaption() const { return m_usersCaption; }
    QString queueCaption() const { return m_queueCaption; }
    void updateUsersCaption(int count);
    void updateQueueCaption() override;

signals:
    void logAppended(const QString& text);
    void captionsChanged();
    void statusChanged(const QString& text);
    // A request joined the queue.
    void requestQueued();
    // A skip the room agreed on: the song now playing goes.
    void skipRequested();
    // A client asks the server to speak.
    void speechRequested(const QString& text, const QString& voiceCode);
    // Every message sent to all (command and payload as on the wire), also
    // when nobody is online.
    void roomBroadcast(const QByteArray& command, const QByteArray& payload);

private:
    // Handlers of the message table, with typed arguments.
    void onJoin(ConnectionHandle handle, const QString& name, const std::optional<QString>& address);
    void onRequestSong(ConnectionHandle handle, QStringList columns);
    void onChat(ConnectionHandle handle, proto::DecodedMessage m);
    void onNameChange(ConnectionHandle handle, const QString& nickname);
    void onClientSkip(ConnectionHandle handle, const QString& nickname);
    void onVoiceBroadcast(ConnectionHandle handle, const QString& sentence, const QString& voiceCode);
    // A request past the interval, judged by the queue rules. `stamp` is the
    // interval start it set, `before` the one it replaced.
    void judgeRequest(ConnectionHandle handle, const QStringList& columns, qint64 before, qint64 stamp);
    void leavePath(ConnectionHandle handle);

    void sendSnapshot(const QString& newcomer);
    const std::vector<ConnectionHandle>& everyoneOnline();
    void sendPlayingTo(ConnectionHandle newcomer);
    // Why this connection cannot be `name` in the room; empty when it can.
    QString joinProblem(ConnectionHandle handle, const QString& name);
    // Tells one client why the room refused it, and the log.
    void refuse(ConnectionHandle handle, const QString& logLine, const QString& notice);
    // The row of a member, or -1 after logging that `what` from a connection
    // that never joined was refused.
    int memberRow(ConnectionHandle handle, const QString& what);
    bool requestAllowed(OnlineUser* user);
    void setRequestState(int row, const PackedBlock& block, RequestState state);
    void announceLeave(const QString& nickname); // "谁离开了"
    void countSkipVote(ConnectionHandle handle, const QString& nickname);
    // Tells the log and the room the tally; skips when it was reached.
    // `voter` is empty when a leave made the votes enough.
    void announceSkipVote(const QString& voter, const SkipVote::Result& r);
    void skipNow(const QString& who);
    void log(const QString& text) { emit logAppended(text); }

    RoomLink& m_link;
    std::vector<ConnectionHandle> m_handles; // everyoneOnline()'s buffer
    UserListModel& m_users;
    QueueModel& m_queue;
    const RoomSettings& m_settings;
    const NowPlaying& m_now;
    Clock m_clock;
    QueueRules* m_rules = nullptr;
    SkipVote m_skipVote;
    LeaverMemory m_leavers;
    // Connections whose join was refused, with the address they reported: a
    // rename from one of them is its next try.
    QHash<ConnectionHandle, QString> m_refusedJoins;
    quint64 m_songSerial = 0; // counts song starts: names the song being voted on
    int m_epoch = 0;          // kicks of an earlier service run are dropped
    QString m_usersCaption;
    QString m_queueCaption;
    QString m_progressValue;
    QString m_timeValue;
};

} // namespace lirune::server
