// The dispatcher: what the server does with each channel event, and the
// operator's commands on a user.
#include <QDateTime>
#include <QTimer>

#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "server/core/config/channel_limits.h"
#include "server/core/playback/scheduler.h"
#include "server/core/room/fair_queue.h"
#include "server/core/server_core.h"
#include "server/core/speech/voice_broadcast.h"

namespace lirune::server {

namespace {

// Subtracted from the request interval in requestAllowed: with an interval of 30 s the shortest
// accepted gap is 28,000 ms.
constexpr qint64 kRequestSlackMs = 2000;

// Wire text is GBK; these two convert through UTF-8 to and from QString.
QString fromWire(std::string_view gbk)
{
    return QString::fromStdString(gbkToUtf8(gbk));
}

std::string toWire(const QString& text)
{
    return utf8ToGbk(text.toStdString());
}

} // namespace

// Only disconnects and data are acted on; other event kinds are ignored. Decoded data goes to one
// handler per command.
void ServerCore::HandleChannelEvent(const ChannelEvent& event)
{
    switch (event.kind) {
    case ChannelEventKind::Disconnected:
        leavePath(event.handle);
        return;
    case ChannelEventKind::Data:
        break;
    default:
        return;
    }
    // Decoded once against the message table: unknown words, words of the
    // other direction and wrong field counts never reach a handler.
    const std::optional<proto::DecodedMessage> m =
        proto::decodeCommand(event.data, proto::Direction::ToServer, maxMessageBytes(m_options.channel));
    // Undecodable data is dropped without a reply or a log line.
    if (!m)
        return;
    using proto::Command;
    switch (m->id) {
    case Command::UserJoin:
        onJoin(event.handle, m->text, m->fields);
        break;
    case Command::RequestSong:
        onRequestSong(event.handle, m->fields);
        break;
    case Command::NameChange:
        onNameChange(event.handle, fromWire(m->text));
        break;
    case Command::ClientSkip:
        onClientSkip(event.handle, fromWire(m->text));
        break;
    case Command::VoiceBroadcast:
        // Indexing two fields relies on the decoder's field count check for this command.
        onVoiceBroadcast(event.handle, fromWire(m->fields[0]), fromWire(m->fields[1]));
        break;
    case Command::SendText:
        // Chat, pictures and emoticons are relayed to everyone as their raw payload, without being
        // decoded.
        sendToAllRaw(cmd::kReceivedText, m->payload);
        break;
    case Command::SendPicture:
        sendToAllRaw(cmd::kReceivedPicture, m->payload);
        break;
    case Command::SendPictureEmoticon:
        sendToAllRaw(cmd::kReceivedPictureEmoticon, m->payload);
        break;
    case Command::SendEmoticon:
        // The emoticon number counts from 1: number 3 picks the table's entry 2.
        sendToAllRaw(cmd::kReceivedEmoticon[static_cast<size_t>(m->emoticon - 1)], m->payload);
        break;
    default:
        break;
    }
}

void ServerCore::leavePath(ConnectionHandle handle)
{
    // Per-connection limits and the skip vote are forgotten even when the connection never joined
    // and has no row.
    m_lastRequest.remove(handle);
    m_lastSpeech.remove(handle);
    m_skipVote.forget(handle);
    const int row = m_users.findHandle(handle);
    if (row >= 0) {
        const QString nickname = m_users.at(row).nickname;
        appendLog(QStringLiteral("\r\n") + nickname + QStringLiteral("离开了"));
        setWhoLeft(nickname);
        m_users.remove(row);
    }
    // The caption and the online count use the channel's connection count, not the user rows,
    // unlike onJoin, which uses the rows.
    updateUsersCaption(static_cast<int>(m_channel.ConnectionCount()));
    BroadcastUserList();
    BroadcastQueue();
    sendToAllRaw(cmd::kOnlineCount, std::to_string(m_channel.ConnectionCount()));
}

void ServerCore::onJoin(ConnectionHandle handle, std::string_view payload, const std::vector<std::string>& fields)
{
    // With no name there is nobody to announce.
    if (payload.empty())
        return;
    // A join with no fields announces an empty name; only a join with exactly two fields, name
    // then address, adds or updates a row, though every join is still logged and followed by the
    // broadcasts and the snapshot.
    const QString name = fields.empty() ? QString() : fromWire(fields[0]);
    if (fields.size() == 2) {
        OnlineUser user;
        user.nickname = name;
        user.address = fromWire(fields[1]);
        user.handle = handle;
        user.joinedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-M-d H:m:s"));
        // Newcomers take the room's current newcomer state.
        user.requestState = m_newcomerState;
        const int existing = m_users.findHandle(handle);
        if (existing >= 0) {
            // A repeated join renames the row instead of listing the user twice.
            OnlineUser updated = m_users.at(existing);
            updated.nickname = user.nickname;
            updated.address = user.address;
            m_users.update(existing, updated);
        } else {
            m_users.append(user);
        }
    }
    updateUsersCaption(m_users.size());
    appendLog(QStringLiteral("\r\n") + name + QStringLiteral("登陆点歌"));
    BroadcastUserList();
    BroadcastQueue();
    // Every listed user gets the snapshot, not just the newcomer.
    sendSnapshot(name);
}

// Each message is encoded once and shared, so every user is sent the same bytes; the told list
// mirrors them for roomBroadcast, emitted once per message however many users there are. The order
// is first fetch, interval, skip button, group and count, who joined, then one line per queued
// song.
void ServerCore::sendSnapshot(const QString& newcomer)
{
    const std::string firstFetch = JoinFields({toWire(m_now.requester), toWire(m_now.title), toWire(m_now.coverRef)});
    // The count is the number of user rows at the moment of sending.
    const std::string groupAndCount = JoinFields({toWire(m_groupName), std::to_string(m_users.size())});
    std::vector<std::shared_ptr<const Bytes>> blocks;
    std::vector<std::pair<std::string_view, std::string>> told;
    auto add = [&blocks, &told](std::string_view command, std::string_view payload) {
        blocks.push_back(std::make_shared<const Bytes>(EncodeMessage(command, payload)));
        told.emplace_back(command, payload);
    };
    add(cmd::kFirstFetch, firstFetch);
    add(cmd::kRequestInterval, toWire(m_interval));
    add(cmd::kSkipButtonShown, m_allowSkip ? cmd::kTrue : cmd::kFalse);
    add(cmd::kGroupNameAndCount, groupAndCount);
    add(cmd::kWhoJoined, toWire(newcomer));
    for (const QueueEntry& e : m_queue.rows())
        add(cmd::kCurrentQueueRow, toWire(e.songName() + QStringLiteral("-") + e.requester()));
    // The whole snapshot to every user, user by user.
    for (const OnlineUser& u : m_users.rows())
        for (const auto& b : blocks)
            m_channel.Send(u.handle, b);
    for (const auto& [command, payload] : told)
        emit roomBroadcast(QByteArray(command.data(), command.size()), QByteArray::fromStdString(payload));
}

// Each name is put in front, so the newest row comes first and every name ends with a bar: rows A
// then B give 在线用户（B|A|）.
void ServerCore::BroadcastUserList()
{
    QString names;
    for (const OnlineUser& u : m_users.rows())
        names = u.nickname + QStringLiteral("|") + names;
    sendToAll(cmd::kOnlineUsers, QStringLiteral("在线用户（") + names + QStringLiteral("）"));
}

// Built the same way, last queued first; an empty queue sends an empty payload.
void ServerCore::BroadcastQueue()
{
    QString text;
    for (const QueueEntry& e : m_queue.rows())
        text = e.songName() + QStringLiteral("-") + e.requester() + QStringLiteral("|") + text;
    sendToAll(cmd::kQueuedSongs, text);
}

void ServerCore::AddToQueue(ConnectionHandle key, const QStringList& fields)
{
    QueueEntry entry;
    // Up to six fields are kept; more are ignored and missing columns keep their defaults.
    for (int i = 0; i < 6 && i < fields.size(); ++i)
        entry.columns[static_cast<size_t>(i)] = fields[i];
    // Both the key and the owner are the requesting connection.
    entry.key = key;
    entry.owner = key;
    // Fair mode lists the current owners in queue order and inserts where fairInsertPosition says;
    // otherwise the entry goes last.
    if (m_fairQueue) {
        std::vector<RequestOwner> owners;
        owners.reserve(static_cast<size_t>(m_queue.size()));
        for (const QueueEntry& e : m_queue.rows())
            owners.push_back({e.owner, e.requester()});
        m_queue.insert(fairInsertPosition(owners, {entry.owner, entry.requester()}), entry);
    } else {
        m_queue.append(entry);
    }
    updateQueueCaption();
    BroadcastQueue();
    // The scheduler is told after the queue, the caption and the clients are up to date.
    m_scheduler->requestArrived();
}

QStringList ServerCore::waitingRequests(const OnlineUser& user) const
{
    // Only entries with the same connection and the same requester name count, so after a rename,
    // entries made under the old name are not listed.
    QStringList songs;
    for (const QueueEntry& e : m_queue.rows())
        if (e.owner == user.handle && e.requester() == user.nickname)
            songs << e.songName();
    return songs;
}

bool ServerCore::requestAllowed(ConnectionHandle handle)
{
    // The clients enforce bans and the interval on themselves; the server
    // enforces them too, so a modified client cannot flood the queue.
    const int row = m_users.findHandle(handle);
    // The ban is kept as the same display text setRequestState writes.
    if (row >= 0 && m_users.at(row).requestState == QStringLiteral("禁止点歌"))
        return false;
    // With an interval of 30 and a last request at 10,000 ms, a request at 37,000 ms is refused
    // (27,000 < 28,000) and one at 38,000 ms accepted.
    const qint64 now = nowMs();
    // An interval that does not parse, or is zero or less, sets no limit.
    const int interval = m_interval.trimmed().toInt();
    auto it = m_lastRequest.find(handle);
    // A correct client times its requests in whole seconds and starts its
    // clock before its own stream lookup, so its gaps can fall up to about
    // 1.5 s short of the interval; 2 s of slack never refuses it.
    if (it != m_lastRequest.end() && interval > 0 && now - it.value() < qint64(interval) * 1000 - kRequestSlackMs)
        return false;
    // Only accepted requests move the timestamp, so a refused one does not lengthen the wait; a
    // connection's first request is accepted unless it is banned.
    m_lastRequest.insert(handle, now);
    return true;
}

void ServerCore::onRequestSong(ConnectionHandle handle, const std::vector<std::string>& fields)
{
    if (!requestAllowed(handle)) {
        // The first two fields of a refused request are logged.
        appendLog(QStringLiteral("\r\n已拒绝点歌：") + fromWire(fields[0]) + QStringLiteral(" - ") +
                  fromWire(fields[1]));
        return;
    }
    QStringList columns;
    for (const auto& f : fields)
        columns << fromWire(f);
    AddToQueue(handle, columns);
}

void ServerCore::onNameChange(ConnectionHandle handle, const QString& nickname)
{
    // A rename from a connection with no row is ignored; the user list is not broadcast again
    // here.
    const int row = m_users.findHandle(handle);
    if (row < 0)
        return;
    OnlineUser u = m_users.at(row);
    u.nickname = nickname;
    m_users.update(row, u);
}

void ServerCore::onClientSkip(ConnectionHandle handle, const QString& nickname)
{
    // The skip button is only shown while skipping is allowed; a request
    // that arrives anyway is not honoured, nor counted as a vote.
    if (!m_allowSkip)
        return;
    if (m_voteSkip) {
        // In vote mode the listed nickname is preferred over the one the client sent.
        const int row = m_users.findHandle(handle);
        countSkipVote(handle, row >= 0 ? m_users.at(row).nickname : nickname);
        return;
    }
    skipNow(nickname);
}

void ServerCore::countSkipVote(ConnectionHandle handle, const QString& nickname)
{
    // Votes are counted for the current song serial, against the number of user rows.
    const SkipVote::Result r = m_skipVote.vote(m_songSerial, handle, m_users.size());
    const QString tally = QStringLiteral("投票切歌 %1/%2").arg(r.votes).arg(r.needed);
    // A repeated vote is only logged; the clients hear nothing.
    if (r.outcome == SkipVote::Outcome::Repeated) {
        appendLog(QStringLiteral("\r\n%1 已投过票（%2）").arg(nickname, tally));
        return;
    }
    appendLog(QStringLiteral("\r\n%1 %2").arg(nickname, tally));
    // The clients show this message as a status and a chat line.
    sendToAll(cmd::kSkipNotice, tally);
    if (r.outcome == SkipVote::Outcome::Reached)
        skipNow(QStringLiteral("大家投票"));
}

void ServerCore::skipNow(const QString& who)
{
    // Whether anyone is told depends on the queue before the skip; with an empty queue the
    // scheduler still gets the skip but no notice goes out.
    const bool hadRows = !m_queue.isEmpty();
    m_scheduler->SkipSong();
    if (hadRows) {
        const QString text = QStringLiteral("当前歌曲已被 ") + who + QStringLiteral(" 切掉");
        sendToAll(cmd::kSkipNotice, text);
        setStatusText(text);
    }
}

void ServerCore::onVoiceBroadcast(ConnectionHandle handle, const QString& sentence, const QString& voiceCode)
{
    // Spoken whatever the voice switch says; but one request per client a
    // minute (the client's own cooldown) and not endless texts.
    QString text = sentence;
    const qint64 now = nowMs();
    auto last = m_lastSpeech.find(handle);
    const int row = m_users.findHandle(handle);
    // A speaker with no row is named by their connection number.
    const QString who = row >= 0 ? m_users.at(row).nickname : QString::number(handle);
    // 250 ms of slack: with the 60,000 ms default a second request is accepted from 59,750 ms on;
    // a refused one does not restart the wait.
    if (last != m_lastSpeech.end() && now - last.value() < m_options.clientSpeechIntervalMs - 250) {
        appendLog(QStringLiteral("\r\n已忽略 %1 的语音播报（一分钟内只能播报一次）").arg(who));
        return;
    }
    // Counted in code points, so a character outside the basic plane counts once and is never
    // split: 250 characters with a limit of 200 speak the first 200.
    const QList<uint> chars = text.toUcs4();
    if (chars.size() > m_options.clientSpeechMaxChars) {
        // Cut, not dropped: the sender hears the beginning and the log says why.
        text = QString::fromUcs4(chars.constData(), m_options.clientSpeechMaxChars);
        appendLog(
            QStringLiteral("\r\n%1 的语音播报超过 %2 字，只播报前 %2 字").arg(who).arg(m_options.clientSpeechMaxChars));
    }
    m_lastSpeech.insert(handle, now);
    m_voice->speak(text, voiceCode);
}

void ServerCore::kickUser(int row)
{
    // An out-of-range row is ignored.
    if (row < 0 || row >= m_users.size())
        return;
    const ConnectionHandle handle = m_users.at(row).handle;
    // The client is told to unload first; the timer keeps the handle, not the row, since rows can
    // move in the meantime.
    sendTo(handle, cmd::kUnload, cmd::kEmptyPayload);
    // A client that ignores the order is shown the door.
    const int generation = m_generation;
    QTimer::singleShot(m_options.kickGraceMs, this, [this, handle, generation] {
        // A stop or restart in between bumps the generation and cancels the disconnect; a client
        // already gone is left alone.
        if (generation == m_generation && m_channel.isOpen(handle)) {
            appendLog(QStringLiteral("\r\n已强制断开未退出的客户端 %1").arg(handle));
            m_channel.Disconnect(handle);
        }
    });
}

// Ban and unban send the client its order and store the state text that requestAllowed compares
// against.
void ServerCore::banUser(int row)
{
    setRequestState(row, cmd::kRequestBanned, QStringLiteral("禁止点歌"));
}

void ServerCore::unbanUser(int row)
{
    setRequestState(row, cmd::kRequestNormal, QStringLiteral("正常点歌"));
}

void ServerCore::setRequestState(int row, std::string_view command, const QString& state)
{
    if (row < 0 || row >= m_users.size())
        return;
    // The row is edited in place, so rowChanged must follow for views to see it; the client is
    // sent its order before the row changes.
    OnlineUser* u = m_users.mutableRow(row);
    sendTo(u->handle, command, cmd::kEmptyPayload);
    u->requestState = state;
    m_users.rowChanged(row);
}

} // namespace lirune::server
