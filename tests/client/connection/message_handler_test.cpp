// The decoder: every message the server sends gives exactly one typed signal
// with the values the features need, and nothing else gives any.
#include <QMetaMethod>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "gbk.h"
#include "message.h"
#include "message_handler.h"
#include "message_table.h"

using namespace lirune;
using namespace lirune::client;

namespace {

// Server text arrives as GBK bytes, so each Chinese field is converted here, while the expected
// log strings stay in UTF-8 because the handler's signals carry decoded text.
std::string gbk(const char* utf8)
{
    return utf8ToGbk(utf8);
}

// A packed message as the server sends it: `fields` joined, or one text.
QByteArray block(std::string_view word, const std::vector<std::string>& fields)
{
    // With no fields the payload is a single zero byte, not an empty string; a single field is
    // sent as it stands without joining, and only two or more go through JoinFields.
    std::string payload;
    if (fields.empty())
        payload = std::string(1, '\0');
    else if (fields.size() == 1)
        payload = fields[0];
    else
        payload = JoinFields(std::vector<std::string_view>(fields.begin(), fields.end()));
    // EncodeMessage packs the command word and payload into the same block form that
    // HandleServerMessage takes, and it is copied into a QByteArray for that call.
    const PackedBlock packed = EncodeMessage(word, payload);
    return QByteArray(packed.data(), qsizetype(packed.size()));
}

// String lists print as [C,B,A] and bools as true or false; anything else goes through
// QVariant::toString, so an int progress of 321 prints as 321.
QString shown(const QVariant& v)
{
    if (v.typeId() == QMetaType::QStringList)
        return QLatin1Char('[') + v.toStringList().join(QLatin1Char(',')) + QLatin1Char(']');
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

// Every signal the handler gave, as "name(arg|arg)".
struct SignalLog {
    // Starting at methodOffset skips the signals MessageHandler inherits from QObject, so only its
    // own signals are spied on; the spies exist before any message is handled, so no emission is
    // missed.
    explicit SignalLog(MessageHandler& handler)
    {
        const QMetaObject& meta = MessageHandler::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            if (meta.method(i).methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(&handler, meta.method(i)));
    }
    // Entries are grouped spy by spy in the order the signals are declared, not in emission order.
    // The signature from spy->signal() is cut at '(' to keep only the signal name. Each spy is
    // cleared afterwards, so the next call sees only later emissions.
    QStringList taken()
    {
        QStringList out;
        for (auto& spy : spies) {
            for (const QList<QVariant>& args : *spy) {
                QStringList values;
                for (const QVariant& v : args)
                    values << shown(v);
                out << QString::fromLatin1(spy->signal()).section(QLatin1Char('('), 0, 0) + QLatin1Char('(') +
                           values.join(QLatin1Char('|')) + QLatin1Char(')');
            }
            spy->clear();
        }
        return out;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

struct Case {
    const char* name;
    std::string_view word;
    std::vector<std::string> fields;
    // If several signals fire they are joined by newlines, so any extra signal makes the
    // comparison fail.
    const char* expected; // UTF-8; empty: no signal at all
};

} // namespace

TEST(MessageHandler, EachServerMessageGivesItsTypedSignal)
{
    // The raw bytes are "PNG" followed by two zero bytes, base64-encoded as the server sends them;
    // the case expects the log to show only PNG.
    const std::string picture = QByteArray("PNG\0\0", 5).toBase64().toStdString();
    // The emoticon number is part of the command word itself, so the case expects 7 as the
    // signal's last argument.
    const std::string emoticon7 = proto::commandWord(proto::Command::ReceivedEmoticon, 7);
    // Progress "321.9" expects 321, so the fraction is dropped, and "abc" expects 0. Empty
    // expectations cover a message missing a field, words that give no signal, and a word sent
    // only by the client.
    const std::vector<Case> cases = {
        {"first fetch", cmd::kFirstFetch, {gbk("小红"), gbk("晴天 - 周杰伦"), "186016"},
         "firstFetch(小红|晴天 - 周杰伦|186016)"},
        {"first fetch before any song", cmd::kFirstFetch, {gbk("小红"), gbk("晴天 - 周杰伦")}, ""},
        {"song started", cmd::kSongStarted, {gbk("小红"), gbk("晴天"), gbk("周杰伦"), "186016"},
         "songStarted(小红|晴天|周杰伦|186016)"},
        {"random song", cmd::kRandomSong, {gbk("系统随机"), gbk("夜曲"), gbk("周杰伦"), "http://127.0.0.1:9/r.png"},
         "randomSongStarted(系统随机|夜曲|周杰伦|http://127.0.0.1:9/r.png)"},
        {"lyric line", cmd::kLyricChanged, {gbk("故事的小黄花")}, "lyricLineChanged(故事的小黄花)"},
        {"progress", cmd::kSongProgress, {"321.9"}, "progressChanged(321)"},
        {"progress not a number", cmd::kSongProgress, {"abc"}, "progressChanged(0)"},
        {"time", cmd::kSongTime, {"01:02 | 03:04"}, "songTimeChanged(01:02 | 03:04)"},
        {"online users", cmd::kOnlineUsers, {gbk("在线用户（C|B|A|）")}, "onlineUsersChanged([C,B,A])"},
        {"queue", cmd::kQueuedSongs, {gbk("歌B-小红|歌A-小明|")}, "queueChanged([歌B-小红,歌A-小明])"},
        {"group", cmd::kGroupNameAndCount, {gbk("周五音乐趴"), "3"}, "groupChanged(周五音乐趴|3)"},
        {"interval", cmd::kRequestInterval, {"15"}, "requestIntervalChanged(15)"},
        {"skip button shown", cmd::kSkipButtonShown, {gbk("真")}, "skipButtonShown(true)"},
        {"skip button hidden", cmd::kSkipButtonShown, {gbk("假")}, "skipButtonShown(false)"},
        {"skip button other text", cmd::kSkipButtonShown, {gbk("也许")}, "skipButtonShown(false)"},
        {"skip allowed", cmd::kSkipAllowed, {}, "skipAllowed()"},
        {"skip forbidden", cmd::kSkipForbidden, {}, "skipForbidden()"},
        {"banned", cmd::kRequestBanned, {}, "requestBanned()"},
        {"normal", cmd::kRequestNormal, {}, "requestAllowed()"},
        {"unload", cmd::kUnload, {}, "unloadRequested()"},
        {"skip notice", cmd::kSkipNotice, {gbk("当前歌曲已被 小红 切掉")}, "skipNotice(当前歌曲已被 小红 切掉)"},
        {"running low", cmd::kSongsRunningLow, {gbk("当前点歌目录只剩3首，请点歌！")},
         "songsRunningLow(当前点歌目录只剩3首，请点歌！)"},
        {"joined", cmd::kWhoJoined, {gbk("小红")}, "userJoined(小红)"},
        {"left", cmd::kWhoLeft, {gbk("小红")}, "userLeft(小红)"},
        {"text", cmd::kReceivedText, {"http://127.0.0.1:9/f.png", gbk("小红"), gbk("你好")},
         "textReceived(http://127.0.0.1:9/f.png|小红|你好)"},
        {"text with a field missing", cmd::kReceivedText, {"http://127.0.0.1:9/f.png", gbk("小红")}, ""},
        {"picture, zero bytes cut", cmd::kReceivedPicture, {"http://127.0.0.1:9/f.png", gbk("小红"), picture},
         "pictureReceived(http://127.0.0.1:9/f.png|小红|PNG)"},
        {"picture emoticon", cmd::kReceivedPictureEmoticon,
         {"http://127.0.0.1:9/f.png", gbk("小红"), "http://127.0.0.1:9/s.png"},
         "pictureEmoticonReceived(http://127.0.0.1:9/f.png|小红|http://127.0.0.1:9/s.png)"},
        {"emoticon 7", emoticon7, {"http://127.0.0.1:9/f.png", gbk("小红")},
         "emoticonReceived(http://127.0.0.1:9/f.png|小红|7)"},
        {"online count", cmd::kOnlineCount, {"3"}, ""},
        {"current queue row", cmd::kCurrentQueueRow, {gbk("歌A-小明")}, ""},
        {"a word of the other direction", cmd::kSendText, {"http://127.0.0.1:9/f.png", gbk("小红"), gbk("你好")},
         ""},
    };
    // One handler and one log serve every case; because taken() clears the spies, each case is
    // judged only by its own emissions.
    MessageHandler handler;
    SignalLog log(handler);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        handler.HandleServerMessage(block(k.word, k.fields));
        EXPECT_EQ(log.taken().join(QLatin1Char('\n')).toStdString(), k.expected);
    }
}

TEST(MessageHandler, ADamagedBlockGivesNothing)
{
    MessageHandler handler;
    SignalLog log(handler);
    // Neither bytes that are not a packed block nor an empty array may produce any signal.
    handler.HandleServerMessage(QByteArray("not a packed message"));
    handler.HandleServerMessage(QByteArray());
    EXPECT_EQ(log.taken().join(QLatin1Char('\n')).toStdString(), "");
}
