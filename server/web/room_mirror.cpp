/*
 * Turns the messages a room sends to clients into JSON page events, and keeps for each guest a
 * mirror of the room that those events describe. eventFromMessage decodes GBK text into UTF-8 and
 * maps each known command to an object tagged by t; unknown or malformed commands give an empty
 * object. RoomMirror::apply folds each event into the current song, lyric, progress, users, queue
 * and flags, and keeps a bounded chat history, so state() can give a newly opened page the whole
 * picture in one event.
 */
#include "server/web/room_mirror.h"

#include "common/text.h"
#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "protocol/song_start.h"

namespace lirune::server {

namespace {

QString utf8(std::string_view gbk)
{
    return QString::fromStdString(gbkToUtf8(gbk));
}

QJsonObject line(const QString& text)
{
    return {{"t", "sys"}, {"text", text}};
}

// "a|b|c|" into its pieces; an empty last piece is no piece.
QJsonArray pieces(const QString& text)
{
    QStringList parts = text.split(QLatin1Char('|'));
    // "a|b|c|" gives three pieces, "" gives none, and "a||b" keeps its empty middle piece.
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QJsonArray out;
    for (const QString& p : parts)
        out.append(p);
    return out;
}

bool isBase64(const std::string& s)
{
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return false;
    // An empty string fails, so an empty picture shows nothing.
    return !s.empty();
}

bool isWebAddress(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// "song - artists", as the now-playing title shows it.
QString songTitle(std::string_view song, std::string_view artists)
{
    return utf8(song) + QString::fromUtf8(proto::kSongTitleSeparator) + utf8(artists);
}

QJsonObject chat(const std::vector<std::string>& f, const char* kind)
{
    // Every chat command carries the avatar first and the nickname second.
    return {{"t", "chat"}, {"kind", kind}, {"avatar", utf8(f[0])}, {"nick", utf8(f[1])}};
}

} // namespace

QJsonObject eventFromMessage(std::string_view command, std::string_view payload)
{
    // Decodes a raw command and payload as sent to clients and maps it like the overload below;
    // one that does not decode gives an empty event.
    const std::optional<proto::DecodedMessage> m =
        proto::readCommand(Message{std::string(command), Bytes(payload)}, proto::Direction::ToClients);
    return m ? eventFromMessage(*m) : QJsonObject();
}

QJsonObject eventFromMessage(const proto::DecodedMessage& m)
{
    using proto::Command;
    const std::string& text = m.text;
    const QString whole = utf8(text);
    // The field commands come checked; relays are cut here, as a client does.
    const std::vector<std::string> f =
        proto::specOf(m.id).payload == proto::Payload::Relay ? SplitFields(text) : m.fields;
    // A relay whose text splits into any other number of fields than its spec gives is dropped
    // whole, so the cases below can index f freely.
    if (proto::specOf(m.id).payload == proto::Payload::Relay &&
        static_cast<int>(f.size()) != proto::specOf(m.id).fieldCount)
        return {};
    switch (m.id) {
    case Command::ReceivedText: {
        QJsonObject e = chat(f, "text");
        e["text"] = utf8(f[2]);
        return e;
    }
    case Command::ReceivedPicture: {
        // Only the Base64 alphabet reaches a page; anything else shows nothing.
        if (!isBase64(f[2]))
            return {};
        QJsonObject e = chat(f, "picture");
        e["data"] = QString::fromLatin1(f[2]);
        return e;
    }
    case Command::ReceivedPictureEmoticon: {
        const QString url = utf8(f[2]);
        // Only http or https sticker links reach a page.
        if (!isWebAddress(url))
            return {};
        QJsonObject e = chat(f, "sticker");
        e["url"] = url;
        return e;
    }
    case Command::ReceivedEmoticon: {
        QJsonObject e = chat(f, "emoticon");
        e["n"] = m.emoticon;
        return e;
    }
    case Command::OnlineUsers: {
        // The names sit between the online-users markers in the text and are cut out before GBK
        // decoding.
        const QString names =
            QString::fromStdString(gbkToUtf8(TextBetween(text, cmd::kOnlineUsersOpen, cmd::kOnlineUsersClose)));
        return {{"t", "users"}, {"names", pieces(names)}};
    }
    case Command::QueuedSongs: {
        // Last queued first on the wire; pages list the first queued on top.
        QJsonArray rows = pieces(whole), ordered;
        // E.g. "c|b|a|" on the wire goes out as [a, b, c].
        for (qsizetype i = rows.size() - 1; i >= 0; --i)
            ordered.append(rows[i]);
        return {{"t", "queue"}, {"rows", ordered}};
    }
    case Command::GroupNameAndCount:
        return {{"t", "group"}, {"name", utf8(f[0])}, {"count", utf8(f[1]).toInt()}};
    case Command::FirstFetch:
        // A requester equal to the random-song word marks a random pick, which sets the progress
        // scale.
        return {{"t", "now"},
                {"requester", utf8(f[0])},
                {"title", utf8(f[1])},
                {"cover", utf8(f[2])},
                {"scale", f[0] == cmd::kRandomSongWord ? proto::kRandomProgressScale : proto::kRequestProgressScale}};
    case Command::SongStarted:
        return {
            {"t", "now"},
            {"requester", utf8(f[0])},
            {"title", songTitle(f[1], f[2])},
            {"cover", utf8(f[3])},
            {"scale", proto::kRequestProgressScale},
            {"line", QString::fromStdString(proto::songStartLine(gbkToUtf8(f[0]), gbkToUtf8(f[1]), gbkToUtf8(f[2])))}};
    case Command::RandomSong:
        return {{"t", "now"},
                {"requester", utf8(f[0])},
                {"title", songTitle(f[1], f[2])},
                {"cover", utf8(f[3])},
                {"scale", proto::kRandomProgressScale},
                {"line", QString::fromUtf8(proto::kRandomSongLine)}};
    case Command::LyricChanged:
        return {{"t", "lyric"}, {"text", whole}};
    case Command::SongProgress:
        return {{"t", "progress"}, {"value", whole.toDouble()}};
    case Command::SongTime:
        return {{"t", "time"}, {"text", whole}};
    case Command::SkipButtonShown:
        // Allowed only when the text equals the true word exactly.
        return {{"t", "skip"}, {"allowed", text == cmd::kTrue}};
    case Command::SkipAllowed:
        return {{"t", "skip"}, {"allowed", true}, {"line", QStringLiteral("切歌功能已开启")}};
    case Command::SkipForbidden:
        return {{"t", "skip"}, {"allowed", false}, {"line", QStringLiteral("切歌功能已禁止")}};
    case Command::RequestInterval:
        return {{"t", "interval"}, {"seconds", whole.toInt()}};
    case Command::RequestBanned:
        return {{"t", "ban"}, {"banned", true}, {"line", QStringLiteral("你已经被禁止点歌")}};
    case Command::RequestNormal:
        return {{"t", "ban"}, {"banned", false}, {"line", QStringLiteral("你已经可以正常点歌")}};
    case Command::WhoJoined:
        return line(whole + QStringLiteral(" 进入了聊天室"));
    case Command::WhoLeft:
        return line(whole + QStringLiteral(" 退出了聊天室"));
    case Command::SkipNotice:
        return line(whole);
    case Command::SongsRunningLow:
        return {{"t", "notice"}, {"text", whole}};
    case Command::Unload:
        // The room's unload is a kick; GuestSession ends the guest on this event.
        return {{"t", "kicked"}};
    default:
        // Any other command has no page event, and the caller drops it.
        return {};
    }
}

const QJsonObject& RoomMirror::apply(const QJsonObject& e)
{
    const QString t = e.value("t").toString();
    if (t == QLatin1String("now")) {
        m_now = e;
        // The stored song keeps no line; the line goes only into the chat below.
        m_now.remove("line");
        // A song that starts shows its title as the line and starts at 0; a
        // join restates the song playing, whose progress is only sent again
        // when it moves.
        if (e.contains("line")) {
            m_progress = 0;
            // The title, with its separator replaced by a dash, stands in as the lyric until the
            // first lyric arrives.
            m_lyric =
                e.value("title").toString().replace(QString::fromUtf8(proto::kSongTitleSeparator), QStringLiteral("-"));
        }
    } else if (t == QLatin1String("lyric")) {
        m_lyric = e.value("text").toString();
    } else if (t == QLatin1String("progress")) {
        m_progress = e.value("value").toDouble();
    } else if (t == QLatin1String("time")) {
        m_time = e.value("text").toString();
    } else if (t == QLatin1String("users")) {
        m_users = e.value("names").toArray();
    } else if (t == QLatin1String("queue")) {
        m_queue = e.value("rows").toArray();
    } else if (t == QLatin1String("group")) {
        m_group = e.value("name").toString();
    } else if (t == QLatin1String("skip")) {
        m_skipAllowed = e.value("allowed").toBool();
    } else if (t == QLatin1String("ban")) {
        m_banned = e.value("banned").toBool();
    } else if (t == QLatin1String("interval")) {
        m_intervalSeconds = e.value("seconds").toInt();
    }
    // What the chat shows: messages, system lines and the lines of events.
    QJsonObject shown;
    // Chat and system lines are kept as they are; any other event with a line, such as a song
    // start or a skip toggle, is kept as a system line.
    if (t == QLatin1String("chat") || t == QLatin1String("sys"))
        shown = e;
    else if (e.contains("line"))
        shown = line(e.value("line").toString());
    if (!shown.isEmpty()) {
        // A rough cost: picture data plus text length plus 64 for the rest, e.g. a 10-character
        // message counts 74.
        const qsizetype size = shown.value("data").toString().size() + shown.value("text").toString().size() + 64;
        m_chat.push_back(shown);
        m_chatSizes.push_back(size);
        m_chatBytes += size;
        // Oldest lines go first until both the line and byte limits hold; one line over the byte
        // limit is dropped too, leaving the history empty.
        while (!m_chat.empty() &&
               (m_chat.size() > static_cast<size_t>(m_limits.chatLines) || m_chatBytes > m_limits.chatBytes)) {
            m_chatBytes -= m_chatSizes.front();
            m_chat.pop_front();
            m_chatSizes.pop_front();
        }
    }
    // Returns its input unchanged, so the caller forwards the event it just applied.
    return e;
}

QJsonObject RoomMirror::state() const
{
    QJsonArray chat;
    for (const auto& c : m_chat)
        chat.append(c);
    // count is the length of the user list, not the count the group event carried.
    return {{"t", "state"},
            {"now", m_now},
            {"lyric", m_lyric},
            {"progress", m_progress},
            {"time", m_time},
            {"users", m_users},
            {"queue", m_queue},
            {"group", m_group},
            {"count", m_users.size()},
            {"skip", m_skipAllowed},
            {"banned", m_banned},
            {"interval", m_intervalSeconds},
            {"chat", chat}};
}

QStringList RoomMirror::onlineNames() const
{
    QStringList out;
    for (const auto& v : m_users)
        out << v.toString();
    return out;
}

} // namespace lirune::server
