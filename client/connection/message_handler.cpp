/*
 * Turns each block from the server into one typed Qt signal. HandleServerMessage decodes the block
 * against the message table, converts every field and the whole text from GBK to QString, then
 * switches on the command id to emit the matching signal. The free helpers parse the loose text
 * some commands carry: a leading number, the text between two markers, and bar-separated lists.
 */
#include "message_handler.h"

#include <vector>

#include "commands.h"
#include "gbk.h"
#include "message.h"
#include "message_table.h"

namespace lirune::client {

namespace {

QString text(std::string_view gbk)
{
    return QString::fromStdString(gbkToUtf8(textOf(gbk)));
}

} // namespace

// Reads an optional sign, ASCII digits and an optional fraction, and ignores whatever follows. So
// " 42 users" gives 42 and "-.5" gives -0.5. Text with nothing numeric after the sign, such as
// "abc", gives 0.
double LeadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    const int digitsStart = i;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
        ++i;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
            ++i;
    }
    if (i == digitsStart)
        return 0;
    return t.left(i).toDouble();
}

// Finds the first start marker, then the first end marker after it. With "[" and "]", "a[x]b"
// gives "x". If either marker is missing, the result is an empty string.
QString TextBetween(const QString& text, const QString& start, const QString& end)
{
    const int s = text.indexOf(start);
    if (s < 0)
        return {};
    const int from = s + start.size();
    const int e = text.indexOf(end, from);
    if (e < 0)
        return {};
    return text.mid(from, e - from);
}

// Only a trailing empty piece is dropped. "a|b|" gives two pieces, "a||b" keeps its empty middle
// piece, and an empty text gives an empty list.
QStringList BarPieces(const QString& text)
{
    QStringList pieces = text.split(QLatin1Char('|'));
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

MessageHandler::MessageHandler(QObject* parent) : QObject(parent) {}

void MessageHandler::HandleServerMessage(const QByteArray& block)
{
    // Decoded once against the message table: unknown words, words of the
    // other direction and wrong field counts are dropped there.
    const std::optional<proto::DecodedMessage> msg =
        proto::decodeCommand(std::string_view(block.constData(), size_t(block.size())), proto::Direction::ToClients);
    if (!msg)
        return;
    std::vector<QString> f;
    for (const auto& field : msg->fields)
        f.push_back(text(field));
    const QString whole = text(msg->text);

    using proto::Command;
    switch (msg->id) {
    case Command::FirstFetch:
        emit firstFetch(f[0], f[1], f[2]);
        break;
    case Command::SongStarted:
        emit songStarted(f[0], f[1], f[2], f[3]);
        break;
    case Command::RandomSong:
        emit randomSongStarted(f[0], f[1], f[2], f[3]);
        break;
    case Command::LyricChanged:
        emit lyricLineChanged(whole);
        break;
    case Command::SongProgress:
        // The int conversion truncates, so "37.9" becomes 37.
        emit progressChanged(int(LeadingNumber(whole)));
        break;
    case Command::SongTime:
        emit songTimeChanged(whole);
        break;
    case Command::OnlineUsers:
        // If either marker is missing, TextBetween returns empty text, so an empty user list is
        // emitted.
        emit onlineUsersChanged(BarPieces(TextBetween(whole, QString::fromUtf8(cmd::utf8::kOnlineUsersOpen),
                                                      QString::fromUtf8(cmd::utf8::kOnlineUsersClose))));
        break;
    case Command::QueuedSongs:
        emit queueChanged(BarPieces(whole));
        break;
    case Command::GroupNameAndCount:
        emit groupChanged(f[0], f[1]);
        break;
    case Command::RequestInterval:
        emit requestIntervalChanged(int(LeadingNumber(whole)));
        break;
    case Command::SkipButtonShown:
        // Only an exact match of the true word gives true; any other text, including an empty one,
        // gives false.
        emit skipButtonShown(whole == QString::fromUtf8(cmd::utf8::kTrue));
        break;
    case Command::SkipAllowed:
        emit skipAllowed();
        break;
    case Command::SkipForbidden:
        emit skipForbidden();
        break;
    case Command::RequestBanned:
        emit requestBanned();
        break;
    case Command::RequestNormal:
        emit requestAllowed();
        break;
    case Command::Unload:
        emit unloadRequested();
        break;
    case Command::SkipNotice:
        emit skipNotice(whole);
        break;
    case Command::SongsRunningLow:
        emit songsRunningLow(whole);
        break;
    case Command::WhoJoined:
        emit userJoined(whole);
        break;
    case Command::WhoLeft:
        emit userLeft(whole);
        break;
    case Command::ReceivedText:
        emit textReceived(f[0], f[1], f[2]);
        break;
    case Command::ReceivedPicture: {
        // The third field is base64. Trailing zero bytes are chopped off the decoded bytes before
        // they are emitted.
        QByteArray bytes = QByteArray::fromBase64(f[2].toLatin1());
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        emit pictureReceived(f[0], f[1], bytes);
        break;
    }
    case Command::ReceivedPictureEmoticon:
        emit pictureEmoticonReceived(f[0], f[1], f[2]);
        break;
    case Command::ReceivedEmoticon:
        // The emoticon is taken from the decoded message itself, not from its text fields.
        emit emoticonReceived(f[0], f[1], msg->emoticon);
        break;
    default:
        // "在线人数" and "当前点歌列表": nothing.
        break;
    }
}

} // namespace lirune::client
