#pragma once
// HandleServerMessage: every message the server sends, decoded once against
// the message table and announced as a typed signal. The handler changes no
// view: each feature connects to the signals it reacts to, in its own folder.
// Runs on the GUI thread, one message at a time, in arrival order.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace lirune::client {

class MessageHandler : public QObject {
    Q_OBJECT
public:
    explicit MessageHandler(QObject* parent = nullptr);

    // One packed message as it came off the channel. Unknown words, words of
    // the other direction and wrong field counts are dropped.
    void HandleServerMessage(const QByteArray& block);

signals:
    // "首次获取": what plays now, to a newcomer.
    void firstFetch(const QString& requester, const QString& title, const QString& coverId);
    // "歌曲播放": a requested song starts; the cover is looked up by song id.
    void songStarted(const QString& requester, const QString& name, const QString& artists, const QString& coverId);
    // "系统随机": a radio song starts; the cover is a picture address.
    void randomSongStarted(const QString& requester, const QString& name, const QString& artists,
                           const QString& pictureUrl);
    // "歌词变更".
    void lyricLineChanged(const QString& line);
    // "歌曲进度": the green bar's width in pixels (the text's leading number).
    void progressChanged(int width);
    // "歌曲时间".
    void songTimeChanged(const QString& text);
    // "在线用户": the names, in the server's order.
    void onlineUsersChanged(const QStringList& names);
    // "已点歌曲": the queue's pieces, first queued first.
    void queueChanged(const QStringList& songs);
    // "群名称和人数".
    void groupChanged(const QString& name, const QString& count);
    // "时间间隔".
    void requestIntervalChanged(int seconds);
    // "切歌按钮显示": shown exactly for "真".
    void skipButtonShown(bool shown);
    // "允许切歌" / "禁止切歌".
    void skipAllowed();
    void skipForbidden();
    // "禁止点歌" / "正常点歌".
    void requestBanned();
    void requestAllowed();
    // "切歌提示".
    void skipNotice(const QString& text);
    // "歌曲剩余不足".
    void songsRunningLow(const QString& text);
    // "谁登陆了" / "谁离开了".
    void userJoined(const QString& nickname);
    void userLeft(const QString& nickname);
    // "收到信息".
    void textReceived(const QString& avatarUrl, const QString& nickname, const QString& text);
    // "收到图片": the picture's bytes, Base64-decoded, trailing zero bytes cut.
    void pictureReceived(const QString& avatarUrl, const QString& nickname, const QByteArray& picture);
    // "收到图片表情".
    void pictureEmoticonReceived(const QString& avatarUrl, const QString& nickname, const QString& pictureUrl);
    // "收到表情1" to "收到表情28".
    void emoticonReceived(const QString& avatarUrl, const QString& nickname, int number);
    // "卸载": the client ends at once.
    void unloadRequested();
};

// The leading decimal number of a text ("12.7abc" gives 12.7); 0 when the
// text does not start with one.
double LeadingNumber(const QString& text);
// The text between the first `start` marker and the next `end` marker after
// it; empty when either is missing.
QString TextBetween(const QString& text, const QString& start, const QString& end);
// Pieces of `text` cut at every "|"; an empty last piece is dropped.
QStringList BarPieces(const QString& text);

} // namespace lirune::client
