#pragma once
// HandleServerMessage: every message the server sends, turned into changes
// of the client's views. Runs on the GUI thread, one message at a time, in
// arrival order.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <string_view>
#include <vector>

#include "chat_image.h"

namespace lirune::client {

struct ClientContext;

class MessageHandler : public QObject {
    Q_OBJECT
public:
    explicit MessageHandler(ClientContext& context, QObject* parent = nullptr);

    // One packed message as it came off the channel.
    void HandleServerMessage(const QByteArray& block);

signals:
    // The line the desktop lyrics window should show.
    void lyricLineChanged(const QString& line);

private:
    using Fields = std::vector<QString>;
    void firstFetch(const Fields& f);
    void songStarted(const Fields& f);
    void randomSong(const Fields& f);
    void startSong(const Fields& f, const ChatImage& cover, const QString& line, const QString& cardName,
                   const QString& notice);
    void lyricChanged(const QString& text);
    void progress(const QString& text);
    void onlineUsers(const QString& text);
    void queuedSongs(const QString& text);
    void receivedText(const Fields& f);
    void receivedPicture(const Fields& f, const ChatImage& picture);
    void setRequestControlsEnabled(bool enabled);
    void statusAndLine(const QString& status, const QString& line);
    void systemLine(const QString& text);
    void showCover(const ChatImage& cover);
    void focusInput();

    ClientContext& m_ctx;
    ChatImage m_cover; // the picture 歌曲封面显示 shows or waits for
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
