/*
 * Manages web guests as room members. join checks the nickname, asks the room for a refusal,
 * limits joins per address, caps the seats, and then places a GuestSession under a random token
 * through the guest link. Each later action first goes through live(), which turns a missing,
 * kicked or ended session into a text for the page, and then through per-session rate limiters. A
 * one-second sweep makes silent sessions leave and forgets ended ones after the same delay. Tokens
 * of kicked sessions are remembered in a bounded set after their sessions are removed.
 */
#include "server/web/web_guests.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <chrono>

#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/outgoing.h"
#include "server/core/room/nickname_rule.h"

namespace lirune::server {

namespace {

QString newToken()
{
    // Four 32-bit words from the system generator give 16 bytes, which hex-encode to a
    // 32-character token. The token is all a page holds to reach its session.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool isPicture(const QByteArray& b)
{
    // Only the leading bytes are compared with a fixed set of signatures; the WEBP case also
    // checks bytes 8 to 11. Nothing past these bytes is examined.
    return b.startsWith("\x89PNG") || b.startsWith("\xFF\xD8\xFF") || b.startsWith("GIF8") ||
           (b.startsWith("RIFF") && b.mid(8, 4) == "WEBP") || b.startsWith("BM");
}

} // namespace

WebGuests::WebGuests(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // Without an injected clock, the steady clock's milliseconds are used, so rate windows and
    // time-outs do not jump when the wall clock changes.
    if (!m_options.clock) {
        m_options.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    connect(&m_sweep, &QTimer::timeout, this, &WebGuests::sweep);
    // The sweep runs every second from construction on, whether or not any guest has joined.
    m_sweep.start(1000);
}

WebGuests::~WebGuests()
{
    // Sessions give their places up as they go.
    qDeleteAll(m_sessions);
}

qint64 WebGuests::now() const
{
    return m_options.clock();
}

QString WebGuests::nicknameError(const QString& nick) const
{
    // A name is taken when a joined web session already uses it, or when the room's onlineNames,
    // if set, lists it. Kicked and ended sessions hold no name.
    return nicknameProblem(
        nick,
        [this](const QString& name) {
            for (const GuestSession* s : m_sessions)
                if (s->state() == GuestSession::State::Joined && s->nickname() == name)
                    return true;
            return m_options.onlineNames && m_options.onlineNames().contains(name);
        },
        m_options.maxNicknameChars);
}

WebGuests::Result WebGuests::join(const QString& rawNickname, const QString& address)
{
    const QString nick = rawNickname.trimmed();
    if (QString e = nicknameError(nick); !e.isEmpty())
        return {e, {}};
    // The room judges the trimmed name, the same name the session will carry.
    if (m_options.roomRefusal)
        if (QString e = m_options.roomRefusal(nick, address); !e.isEmpty())
            return {e, {}};
    const qint64 t = now();
    auto& joins = m_joins[address];
    // This is a sliding one-minute window per address, and stamps 60,000 ms old or older are
    // dropped first. With joinsPerMinute at 6 and joins at 0, 5, 10, 15, 20 and 25 s, a seventh
    // join at 59 s is refused. One at 60 s passes, because the first stamp has just expired.
    while (!joins.empty() && t - joins.front() >= 60000)
        joins.pop_front();
    if (static_cast<int>(joins.size()) >= m_options.joinsPerMinute)
        return {QStringLiteral("加入太频繁，请稍后再试"), {}};
    if (memberCount() >= m_options.maxGuests)
        return {QStringLiteral("聊天室的网页席位已满"), {}};
    // The join is stamped only after every check has passed, so refused attempts never use up the
    // address's allowance.
    joins.push_back(t);

    const QString token = newToken();
    auto* s = new GuestSession(token, nick, address, m_blockEvents, this);
    // Session events are re-emitted with the token so the server can route them to that guest's
    // feeds. The end time is stamped for sweep's delayed removal.
    connect(s, &GuestSession::event, this, [this, token](const QJsonObject& e) { emit guestEvent(token, e); });
    connect(s, &GuestSession::ended, this, [this, token] { m_endedAt.insert(token, now()); });
    s->lastHeard = t;
    // Each session has its own limiters, so one guest's burst does not slow the others.
    s->chatLimiter = RateLimiter(m_options.chatBurst, m_options.chatPerSecond);
    s->searchLimiter = RateLimiter(m_options.searchBurst, m_options.searchPerSecond);
    m_sessions.insert(token, s);
    // If the guest link refuses the place, the session is removed again at once and the page gets
    // no token.
    if (!s->join(m_options.room)) {
        remove(token);
        return {QStringLiteral("聊天室没有开启，请稍后再试"), {}};
    }
    return {{}, token};
}

GuestSession* WebGuests::find(const QString& token) const
{
    return m_sessions.value(token, nullptr);
}

void WebGuests::leave(const QString& token)
{
    if (GuestSession* s = find(token)) {
        // The session leaves the room before it is taken out of the table.
        s->leave();
        remove(token);
    }
}

void WebGuests::remove(const QString& token)
{
    // The end stamp is dropped together with the session, so m_endedAt holds no entry for a token
    // that is no longer present.
    m_endedAt.remove(token);
    GuestSession* s = m_sessions.take(token);
    if (!s)
        return;
    // A kicked token outlives its session, so a page that reconnects later is still told it was
    // kicked. Past 1,000 such tokens, the oldest is forgotten first.
    if (s->state() == GuestSession::State::Kicked && !m_kicked.contains(token)) {
        constexpr size_t kMaxKicked = 1000;
        m_kicked.insert(token);
        m_kickedOrder.push_back(token);
        if (m_kickedOrder.size() > kMaxKicked) {
            m_kicked.remove(m_kickedOrder.front());
            m_kickedOrder.pop_front();
        }
    }
    // Deletion waits for the event loop, so a caller that still holds the pointer during this call
    // can finish with it.
    s->deleteLater();
}

int WebGuests::memberCount() const
{
    int n = 0;
    // Only joined sessions take seats. Kicked or ended sessions that wait for the sweep do not
    // count against maxGuests.
    for (const GuestSession* s : m_sessions)
        n += s->state() == GuestSession::State::Joined;
    return n;
}

WebGuests::Result WebGuests::live(GuestSession* s) const
{
    if (!s)
        return {QStringLiteral("请先加入聊天室"), {}};
    switch (s->state()) {
    case GuestSession::State::Joined:
        return {};
    case GuestSession::State::Kicked:
        return {QStringLiteral("你已被请出聊天室"), {}};
    // Any state other than joined or kicked is reported as a disconnect.
    default:
        return {QStringLiteral("已断开连接，请重新加入"), {}};
    }
}

WebGuests::Result WebGuests::sendText(GuestSession* s, const QString& raw)
{
    if (Result r = live(s); !r.ok())
        return r;
    // The text is trimmed before the empty and length checks, so surrounding spaces neither count
    // toward maxTextChars nor let a blank message through.
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {QStringLiteral("不能发送空消息"), {}};
    if (text.size() > m_options.maxTextChars)
        return {QStringLiteral("消息不能超过 %1 个字").arg(m_options.maxTextChars), {}};
    if (text.contains(QStringLiteral("g【*】c")))
        return {QStringLiteral("消息不能包含“g【*】c”"), {}};
    // The limiter is asked last, so a message refused for its content does not spend a token.
    if (!s->chatLimiter.take(now()))
        return {QStringLiteral("发送太快了，请稍等"), {}};
    s->send(proto::sendText(m_options.avatarUrl.toStdString(), s->nickname().toStdString(), text.toStdString()));
    return {};
}

WebGuests::Result WebGuests::sendEmoticon(GuestSession* s, int n)
{
    if (Result r = live(s); !r.ok())
        return r;
    if (n < 1 || n > cmd::kEmoticonCount)
        return {QStringLiteral("没有这个表情"), {}};
    if (!s->chatLimiter.take(now()))
        return {QStringLiteral("发送太快了，请稍等"), {}};
    s->send(proto::emoticon(n, m_options.avatarUrl.toStdString(), s->nickname().toStdString()));
    return {};
}

WebGuests::Result WebGuests::sendPicture(GuestSession* s, const QByteArray& base64)
{
    if (Result r = live(s); !r.ok())
        return r;
    // Decoding aborts on any invalid character, so a damaged upload is refused instead of being
    // partly decoded.
    const auto result = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& decoded = result.decoded;
    if (!result || decoded.isEmpty() || !isPicture(decoded))
        return {QStringLiteral("只能发送图片"), {}};
    if (decoded.size() > m_options.maxPictureBytes)
        return {QStringLiteral("图片不能超过100KB"), {}};
    // A picture weighs as much as a few lines.
    if (!s->chatLimiter.take(now(), 3))
        return {QStringLiteral("发送太快了，请稍等"), {}};
    // Sent in the desktop client's own form: standard alphabet, no breaks.
    s->send(proto::sendPicture(m_options.avatarUrl.toStdString(), s->nickname().toStdString(),
                               decoded.toBase64().toStdString()));
    return {};
}

WebGuests::Result WebGuests::mayRequest(GuestSession* s)
{
    if (Result r = live(s); !r.ok())
        return r;
    if (s->mirror().banned())
        return {QStringLiteral("你已经被禁止点歌了！"), {}};
    const int interval = s->mirror().intervalSeconds();
    // A negative lastRequestMs skips the check. With an interval of 10 s, a request 4 s after the
    // previous one is refused, and the text names 10 s.
    if (s->lastRequestMs >= 0 && interval > 0 && now() - s->lastRequestMs < qint64(interval) * 1000)
        return {QStringLiteral("点歌时间间隔过快！请%1秒后再点！").arg(interval), {}};
    return {};
}

WebGuests::Result WebGuests::sendRequest(GuestSession* s, const QString& name, const QString& artists,
                                         const QString& id)
{
    if (Result r = mayRequest(s); !r.ok())
        return r;
    // The session gets the current time along with the message, and its false return is shown as a
    // failed request.
    if (!s->sendRequest(
            proto::songRequest(s->nickname().toStdString(), name.toStdString(), artists.toStdString(), id.toStdString()),
            now()))
        return {QStringLiteral("点播失败！"), {}};
    return {};
}

WebGuests::Result WebGuests::skip(GuestSession* s)
{
    if (Result r = live(s); !r.ok())
        return r;
    if (!s->mirror().skipAllowed())
        return {QStringLiteral("切歌功能已禁止"), {}};
    // Skips draw on the chat limiter, so skipping and chatting share one budget.
    if (!s->chatLimiter.take(now()))
        return {QStringLiteral("操作太快了，请稍等"), {}};
    s->send(proto::clientSkip(s->nickname().toStdString()));
    return {};
}

WebGuests::Result WebGuests::maySearch(GuestSession* s)
{
    if (Result r = live(s); !r.ok())
        return r;
    // Searches have their own limiter, separate from the chat budget.
    if (!s->searchLimiter.take(now()))
        return {QStringLiteral("搜索太快了，请稍等"), {}};
    return {};
}

void WebGuests::heard(GuestSession* s)
{
    // Any call that carries the token counts as a sign of life, which keeps sweep from dropping
    // the session.
    s->lastHeard = now();
}

void WebGuests::sweep()
{
    const qint64 t = now();
    QStringList gone;
    // Tokens are collected first and left afterwards, because leave removes entries from
    // m_sessions, which this loop walks.
    for (GuestSession* s : std::as_const(m_sessions)) {
        // A joined session times out after dropTimeoutMs of silence. Any other state counts from
        // the moment it ended, and a session with no end stamp falls back to now, so it stays.
        if (s->state() == GuestSession::State::Joined) {
            if (t - s->lastHeard > m_options.dropTimeoutMs)
                gone << s->token();
        } else if (t - m_endedAt.value(s->token(), t) > m_options.dropTimeoutMs) {
            // A kicked page that reloads soon still learns why it is out.
            gone << s->token();
        }
    }
    for (const QString& token : gone) {
        // A feed still open (a page asleep in the background) learns that
        // its guest is gone, so it does not wait for events that never come.
        emit guestEvent(token, QJsonObject{{"t", "gone"}});
        // Going through leave tells the room, and a kicked session's token is added to the
        // remembered set.
        leave(token);
    }
    // Addresses whose newest join is a minute old or older are dropped, so the table holds only
    // addresses that joined recently.
    for (auto it = m_joins.begin(); it != m_joins.end();)
        it = (!it->empty() && t - it->back() < 60000) ? std::next(it) : m_joins.erase(it);
}

} // namespace lirune::server
