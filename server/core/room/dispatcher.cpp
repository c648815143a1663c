#include "server/core/room/dispatcher.h"

#include <QDateTime>
#include <QTimer>

#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "protocol/outgoing.h"
#include "server/core/room/fair_queue.h"
#include "server/core/room/nickname_rule.h"
#include "server/core/room/queue_rules.h"

namespace lirune::server {

namespace {

constexpr qint64 kRequestSlackMs = 2000;
constexpr qint64 kSpeechSlackMs = 250;

QString fromWire(std::string_view gbk)
{
    return QString::fromStdString(gbkToUtf8(gbk));
}

// Texts go to the typed senders as UTF-8; they make them wire bytes.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString skipTally(const SkipVote::Result& r)
{
    return QString::fromStdString(proto::skipVoteText(r.votes, r.needed));
}

// The web mirror hears every broadcast as command word and payload.
void announce(RoomDispatcher& room, const PackedBlock& block)
{
    const Message m = DecodeMessage(block);
    emit room.roomBroadcast(QByteArray::fromStdString(m.command), QByteArray::fromStdString(m.payload));
}

} // namespace

RoomDispatcher::RoomDispatcher(RoomLink& link, UserListModel& users, QueueModel& queue, const RoomSettings& settings,
                               const NowPlaying& now, Clock clock, QObject* parent)
    : QObject(parent), m_link(link), m_users(users), m_queue(queue), m_settings(settings), m_now(now),
      m_clock(std::move(clock)), m_leavers(settings.leaverRulesMs, settings.kickCooldownMs)
{
    updateUsersCaption(0);
    updateQueueCaption();
}

void RoomDispatcher::HandleChannelEvent(const ChannelEvent& event)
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
        proto::decodeCommand(event.data, proto::Direction::ToServer, m_settings.maxMessageBytes);
    if (!m)
        return;
    using proto::Command;
    switch (m->id) {
    case Command::UserJoin:
        // With no name there is nobody to announce.
        if (m->text.empty())
            break;
        onJoin(event.handle, m->fields.empty() ? QString() : fromWire(m->fields[0]),
               m->fields.size() == 2 ? std::optional<QString>(fromWire(m->fields[1])) : std::nullopt);
        break;
    case Command::RequestSong: {
        QStringList columns;
        for (const auto& f : m->fields)
            columns << fromWire(f);
        onRequestSong(event.handle, columns);
        break;
    }
    case Command::NameChange:
        onNameChange(event.handle, fromWire(m->text));
        break;
    case Command::ClientSkip:
        if (const int row = memberRow(event.handle, QStringLiteral("切歌")); row >= 0)
            onClientSkip(event.handle, m_users.at(row).nickname);
        break;
    case Command::VoiceBroadcast:
        onVoiceBroadcast(event.handle, fromWire(m->fields[0]), fromWire(m->fields[1]));
        break;
    case Command::SendText:
    case Command::SendPicture:
    case Command::SendPictureEmoticon:
    case Command::SendEmoticon:
        onChat(event.handle, std::move(*m));
        break;
    default:
        break;
    }
}

void RoomDispatcher::leavePath(ConnectionHandle handle)
{
    // The row goes, and with it the connection's limits.
    m_skipVote.forget(handle);
    m_refusedJoins.remove(handle);
    const int row = m_users.findHandle(handle);
    if (row >= 0) {
        const OnlineUser& user = m_users.at(row);
        m_leavers.left(user.peer, user.nickname,
                       {user.requestState == RequestState::Banned, user.lastRequestMs}, m_clock());
        const QString nickname = user.nickname;
        log(QStringLiteral("\r\n") + nickname + QStringLiteral("离开了"));
        announceLeave(nickname);
        m_users.remove(row);
    }
    updateUsersCaption(static_cast<int>(m_link.connectionCount()));
    BroadcastUserList();
    BroadcastQueue();
    broadcast(proto::onlineCount(m_link.connectionCount()));
    // Fewer users need fewer votes: those already cast may now be enough.
    if (m_settings.allowSkip && m_settings.voteSkip)
        if (const std::optional<SkipVote::Result> r = m_skipVote.recount(m_users.size()))
            announceSkipVote(QString(), *r);
}

void RoomDispatcher::onJoin(ConnectionHandle handle, const QString& name, const std::optional<QString>& address)
{
    // The address the network gives; a web guest's is the phone's, which
    // our own page reports.
    QString peer = m_link.peerAddress(handle);
    if (peer.isEmpty() && address)
        peer = *address;
    const bool newcomer = m_users.findHandle(handle) < 0;
    const QString nameProblem = joinProblem(handle, name);
    // A kicked member waits whatever name they take: another name is no help.
    const QString problem = !nameProblem.isEmpty() ? nameProblem : newcomer ? rejoinProblem(peer, name) : QString();
    if (!problem.isEmpty()) {
        if (address && newcomer)
            m_refusedJoins.insert(handle, *address);
        refuse(handle, QStringLiteral("\r\n已拒绝 %1 的加入：%2").arg(name, problem),
               nameProblem.isEmpty() ? problem + QStringLiteral("，未能加入聊天室")
                                     : problem + QStringLiteral("，未能加入聊天室：请在设置中换一个昵称"));
        return;
    }
    if (address) {
        m_refusedJoins.remove(handle);
        const int existing = m_users.findHandle(handle);
        if (existing >= 0) {
            // A repeated join renames the row instead of listing the user
            // twice; its state and limits stay.
            OnlineUser updated = m_users.at(existing);
            updated.nickname = name;
            updated.address = *address;
            m_users.update(existing, updated);
        } else {
            OnlineUser user;
            user.nickname = name;
            user.address = *address;
            user.handle = handle;
            user.peer = peer;
            user.joinedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-M-d H:m:s"));
            user.requestState = m_settings.newcomerState;
            // Leaving and coming back under the same name undoes nothing.
            if (const auto kept = m_leavers.rejoined(peer, name, m_clock())) {
                if (kept->banned)
                    user.requestState = RequestState::Banned;
                user.lastRequestMs = kept->lastRequestMs;
            }
            m_users.append(user);
            if (user.requestState == RequestState::Banned)
                sendTo(handle, proto::requestBanned());
        }
    }
    updateUsersCaption(m_users.size());
    log(QStringLiteral("\r\n") + name + QStringLiteral("登陆点歌"));
    BroadcastUserList();
    BroadcastQueue();
    sendSnapshot(name);
    sendPlayingTo(handle);
}

QString RoomDispatcher::joinProblem(ConnectionHandle handle, const QString& name)
{
    // Rows a stopped service left behind hold no one: their names are free.
    const QString problem = nicknameProblem(name, [this, handle](const QString& n) {
        for (const OnlineUser& u : m_users.rows())
            if (u.handle != handle && u.nickname == n && m_link.isOpen(u.handle))
                return true;
        return false;
    });
    return problem;
}

QString RoomDispatcher::rejoinProblem(const QString& address, const QString& name) const
{
    const qint64 waitMs = m_leavers.kickWaitMs(address, name, m_clock());
    if (waitMs <= 0)
        return {};
    // Whole seconds, rounded up: "0 秒后" would invite a try that fails.
    return QStringLiteral("你刚被请出聊天室，请 %1 秒后再来").arg((waitMs + 999) / 1000);
}

void RoomDispatcher::refuse(ConnectionHandle handle, const QString& logLine, const QString& notice)
{
    log(logLine);
    sendTo(handle, proto::roomNotice(utf8(notice)));
}

int RoomDispatcher::memberRow(ConnectionHandle handle, const QString& what)
{
    const int row = m_users.findHandle(handle);
    if (row < 0)
        log(QStringLiteral("\r\n已拒绝未登录连接 %1 的%2").arg(QString::number(handle), what));
    return row;
}

void RoomDispatcher::sendSnapshot(const QString& newcomer)
{
    std::vector<std::shared_ptr<const Bytes>> blocks;
    auto add = [&blocks](PackedBlock block) { blocks.push_back(std::make_shared<const Bytes>(std::move(block))); };
    add(proto::firstFetch(utf8(m_now.requester), utf8(m_now.title), utf8(m_now.coverRef)));
    add(proto::requestInterval(utf8(m_settings.interval)));
    add(proto::skipButtonShown(m_settings.allowSkip));
    add(proto::groupNameAndCount(utf8(m_settings.groupName), static_cast<std::size_t>(m_users.size())));
    add(proto::whoJoined(utf8(newcomer)));
    for (const QueueEntry& e : m_queue.rows())
        add(proto::currentQueueRow(utf8(e.songName()), utf8(e.requester())));
    // The whole snapshot to every user, block by block: each user gets the
    // blocks in order.
    const std::vector<ConnectionHandle>& everyone = everyoneOnline();
    for (const auto& b : blocks)
        m_link.sendMany(everyone, b);
    for (const auto& b : blocks)
        announce(*this, *b);
}

// Progress, time and lyric line go out only when they change, so a newcomer
// is told where the song is now; the others know it already.
void RoomDispatcher::sendPlayingTo(ConnectionHandle newcomer)
{
    if (m_users.findHandle(newcomer) < 0)
        return;
    if (!m_progressValue.isEmpty())
        sendTo(newcomer, proto::songProgress(utf8(m_progressValue)));
    if (!m_timeValue.isEmpty())
        sendTo(newcomer, proto::songTime(utf8(m_timeValue)));
    if (!m_now.roomLyricLine.isEmpty())
        sendTo(newcomer, proto::lyricChanged(utf8(m_now.roomLyricLine)));
}

void RoomDispatcher::BroadcastUserList()
{
    std::vector<std::string> names;
    for (const OnlineUser& u : m_users.rows())
        names.push_back(utf8(u.nickname));
    broadcast(proto::onlineUsers(names));
}

void RoomDispatcher::BroadcastQueue()
{
    std::vector<std::string> texts; // song, requester, song, ...
    for (const QueueEntry& e : m_queue.rows()) {
        texts.push_back(utf8(e.songName()));
        texts.push_back(utf8(e.requester()));
    }
    std::vector<proto::QueuedSong> rows;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
        rows.push_back({texts[i], texts[i + 1]});
    broadcast(proto::queuedSongs(rows));
}

void RoomDispatcher::AddToQueue(ConnectionHandle key, const QStringList& fields)
{
    QueueEntry entry;
    for (int i = 0; i < 6 && i < fields.size(); ++i)
        entry.columns[static_cast<size_t>(i)] = fields[i];
    entry.key = key;
    entry.owner = key;
    if (const int row = m_users.findHandle(key); row >= 0)
        entry.ownerName = m_users.at(row).nickname;
    if (m_settings.fairQueue) {
        std::vector<RequestOwner> owners;
        owners.reserve(static_cast<size_t>(m_queue.size()));
        for (const QueueEntry& e : m_queue.rows())
            owners.push_back({e.owner, e.ownerNickname()});
        m_queue.insert(fairInsertPosition(owners, {entry.owner, entry.ownerNickname()}), entry);
    } else {
        m_queue.append(entry);
    }
    updateQueueCaption();
    BroadcastQueue();
    emit requestQueued();
}

QStringList RoomDispatcher::waitingRequests(const OnlineUser& user) const
{
    QStringList songs;
    for (const QueueEntry& e : m_queue.rows())
        if (e.owner == user.handle && e.ownerNickname() == user.nickname)
            songs << e.songName();
    return songs;
}

bool RoomDispatcher::requestAllowed(OnlineUser* user)
{
    // The clients enforce bans and the interval on themselves; the server
    // enforces them too, so a modified client cannot flood the queue.
    if (user->requestState == RequestState::Banned)
        return false;
    const qint64 now = m_clock();
    const int interval = m_settings.interval.trimmed().toInt();
    // A correct client times its requests in whole seconds and starts its
    // clock before its own stream lookup, so its gaps can fall up to about
    // 1.5 s short of the interval; 2 s of slack never refuses it.
    if (user->lastRequestMs >= 0 && interval > 0 &&
        now - user->lastRequestMs < qint64(interval) * 1000 - kRequestSlackMs)
        return false;
    user->lastRequestMs = now;
    return true;
}

void RoomDispatcher::onRequestSong(ConnectionHandle handle, QStringList columns)
{
    // A connection that never joined has no row to hold its limits, and
    // no operator can ban it: its requests are not taken.
    const int row = m_users.findHandle(handle);
    if (row < 0) {
        log(QStringLiteral("\r\n已拒绝未登录连接 %1 的点歌：").arg(handle) + columns[0] + QStringLiteral(" - ") +
            columns[1]);
        return;
    }
    // The requester is who the connection is, whatever name it wrote.
    columns[0] = m_users.at(row).nickname;
    const qint64 before = m_users.at(row).lastRequestMs;
    if (!requestAllowed(m_users.mutableRow(row))) {
        log(QStringLiteral("\r\n已拒绝点歌：") + columns[0] + QStringLiteral(" - ") + columns[1]);
        return;
    }
    if (m_rules)
        judgeRequest(handle, columns, before, m_users.at(row).lastRequestMs);
    else
        AddToQueue(handle, columns);
}

void RoomDispatcher::onChat(ConnectionHandle handle, proto::DecodedMessage m)
{
    const int row = memberRow(handle, QStringLiteral("聊天消息"));
    if (row < 0)
        return;
    // Field 2 names the sender: it must be the sender's own name (or the
    // anonymous one, for text). A correct client's message goes on as sent.
    const std::string_view text = textOf(m.payload);
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!FieldBounds(text, 1, begin, end))
        return;
    const std::string own = utf8ToGbk(utf8(m_users.at(row).nickname));
    const std::string_view written = text.substr(begin, end - begin);
    const bool anonymous = m.id == proto::Command::SendText && written == utf8ToGbk(utf8(anonymousNickname()));
    if (written != own && !anonymous)
        m.payload = std::string(text.substr(0, begin)) + own + std::string(text.substr(end));
    broadcast(proto::relayOf(m));
}

void RoomDispatcher::onNameChange(ConnectionHandle handle, const QString& nickname)
{
    const int row = m_users.findHandle(handle);
    if (row < 0) {
        // A client whose join was refused renames itself to try again.
        if (auto it = m_refusedJoins.find(handle); it != m_refusedJoins.end())
            onJoin(handle, nickname, std::optional<QString>(it.value()));
        else
            log(QStringLiteral("\r\n已拒绝未登录连接 %1 的改名").arg(handle));
        return;
    }
    if (nickname == m_users.at(row).nickname)
        return;
    if (const QString problem = joinProblem(handle, nickname); !problem.isEmpty()) {
        refuse(handle, QStringLiteral("\r\n已拒绝 %1 改名为 %2：%3").arg(m_users.at(row).nickname, nickname, problem),
               problem + QStringLiteral("，昵称仍是“%1”").arg(m_users.at(row).nickname));
        return;
    }
    OnlineUser u = m_users.at(row);
    u.nickname = nickname;
    m_users.update(row, u);
}

void RoomDispatcher::onClientSkip(ConnectionHandle handle, const QString& nickname)
{
    // The skip button is only shown while skipping is allowed; a request
    // that arrives anyway is not honoured, nor counted as a vote.
    if (!m_settings.allowSkip)
        return;
    if (m_settings.voteSkip) {
        // Each joined user has one vote; a connection that never joined has
        // none (it is refused before), or one client could outvote the room
        // with spare connections.
        countSkipVote(handle, nickname);
        return;
    }
    skipNow(nickname);
}

void RoomDispatcher::songStarted()
{
    ++m_songSerial;
    m_skipVote.reset();
}

void RoomDispatcher::countSkipVote(ConnectionHandle handle, const QString& nickname)
{
    const SkipVote::Result r = m_skipVote.vote(m_songSerial, handle, m_users.size());
    if (r.outcome == SkipVote::Outcome::Repeated) {
        log(QStringLiteral("\r\n%1 已投过票（%2）").arg(nickname, skipTally(r)));
        return;
    }
    announceSkipVote(nickname, r);
}

void RoomDispatcher::announceSkipVote(const QString& voter, const SkipVote::Result& r)
{
    const QString tally = skipTally(r);
    log(voter.isEmpty() ? QStringLiteral("\r\n有用户离开，%1").arg(tally)
                        : QStringLiteral("\r\n%1 %2").arg(voter, tally));
    // The clients show this message as a status and a chat line.
    broadcast(proto::skipVoteNotice(r.votes, r.needed));
    if (r.outcome == SkipVote::Outcome::Reached)
        skipNow(QStringLiteral("大家投票"));
}

void RoomDispatcher::skipNow(const QString& who)
{
    const bool hadRows = !m_queue.isEmpty();
    emit skipRequested();
    if (hadRows) {
        broadcast(proto::skipNotice(utf8(who)));
        emit statusChanged(QString::fromStdString(proto::skipNoticeText(utf8(who))));
    }
}

void RoomDispatcher::onVoiceBroadcast(ConnectionHandle handle, const QString& sentence, const QString& voiceCode)
{
    // Spoken whatever the voice switch says; but one request per client a
    // minute (the client's own cooldown) and not endless texts.
    const int row = m_users.findHandle(handle);
    if (row < 0) {
        log(QStringLiteral("\r\n已忽略未登录连接 %1 的语音播报").arg(handle));
        return;
    }
    OnlineUser* user = m_users.mutableRow(row);
    const qint64 now = m_clock();
    if (user->lastSpeechMs >= 0 && now - user->lastSpeechMs < m_settings.clientSpeechIntervalMs - kSpeechSlackMs) {
        log(QStringLiteral("\r\n已忽略 %1 的语音播报（一分钟内只能播报一次）").arg(user->nickname));
        return;
    }
    QString text = sentence;
    const QList<uint> chars = text.toUcs4();
    if (chars.size() > m_settings.clientSpeechMaxChars) {
        // Cut, not dropped: the sender hears the beginning and the log says why.
        text = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), m_settings.clientSpeechMaxChars);
        // One arg() call: a "%2" in the nickname must stay as typed.
        log(QStringLiteral("\r\n%1 的语音播报超过 %2 字，只播报前 %2 字")
                .arg(user->nickname, QString::number(m_settings.clientSpeechMaxChars)));
    }
    user->lastSpeechMs = now;
    emit speechRequested(text, voiceCode);
}

void RoomDispatcher::kickUser(int row)
{
    if (row < 0 || row >= m_users.size())
        return;
    const ConnectionHandle handle = m_users.at(row).handle;
    m_leavers.kicked(m_users.at(row).peer, m_users.at(row).nickname, m_clock());
    sendTo(handle, proto::unload());
    // A client that ignores the order is shown the door.
    const int epoch = m_epoch;
    QTimer::singleShot(m_settings.kickGraceMs, this, [this, handle, epoch] {
        if (epoch == m_epoch && m_link.isOpen(handle)) {
            log(QStringLiteral("\r\n已强制断开未退出的客户端 %1").arg(handle));
            m_link.close(handle);
        }
    });
}

void RoomDispatcher::banUser(int row)
{
    setRequestState(row, proto::requestBanned(), RequestState::Banned);
}

void RoomDispatcher::unbanUser(int row)
{
    if (row >= 0 && row < m_users.size())
        m_leavers.lift(m_users.at(row).peer, m_users.at(row).nickname);
    setRequestState(row, proto::requestNormal(), RequestState::Normal);
}

void RoomDispatcher::setRequestState(int row, const PackedBlock& block, RequestState state)
{
    if (row < 0 || row >= m_users.size())
        return;
    OnlineUser* u = m_users.mutableRow(row);
    sendTo(u->handle, block);
    u->requestState = state;
    m_users.rowChanged(row);
}

void RoomDispatcher::broadcast(PackedBlock block)
{
    // A message the table refused goes nowhere.
    if (block.empty())
        return;
    auto shared = std::make_shared<const Bytes>(std::move(block));
    m_link.sendMany(everyoneOnline(), shared);
    announce(*this, *shared);
}

// In one reused buffer: the links only queue what they are given, so no
// other broadcast starts while a send reads it.
const std::vector<ConnectionHandle>& RoomDispatcher::everyoneOnline()
{
    m_handles.clear();
    for (const OnlineUser& u : m_users.rows())
        m_handles.push_back(u.handle);
    return m_handles;
}

void RoomDispatcher::sendTo(ConnectionHandle handle, PackedBlock block)
{
    if (!block.empty())
        m_link.send(handle, std::make_shared<const Bytes>(std::move(block)));
}

void RoomDispatcher::announceLeave(const QString& nickname)
{
    // Every leave is announced, also when the same name leaves twice in a row.
    broadcast(proto::whoLeft(utf8(nickname)));
}

void RoomDispatcher::setProgressValue(const QString& value)
{
    if (value == m_progressValue)
        return;
    m_progressValue = value;
    broadcast(proto::songProgress(utf8(value)));
}

void RoomDispatcher::setTimeValue(const QString& value)
{
    if (value == m_timeValue)
        return;
    m_timeValue = value;
    broadcast(proto::songTime(utf8(value)));
}

void RoomDispatcher::warnIfQueueRunsLow()
{
    // Every song start counts, even when the same song follows itself.
    if (m_queue.size() == 4)
        broadcast(proto::songsRunningLow());
}

void RoomDispatcher::updateUsersCaption(int count)
{
    m_usersCaption = QStringLiteral("当前在线用户人数为：%1人").arg(count);
    emit captionsChanged();
}

void RoomDispatcher::updateQueueCaption()
{
    m_queueCaption = QStringLiteral("当前已点歌曲数量为：%1首").arg(m_queue.size());
    emit captionsChanged();
}

} // namespace lirune::server
