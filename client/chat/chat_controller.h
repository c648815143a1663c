#pragma once
// Chat composition: everything the user puts into the room (text, anonymous
// text, the 28 emoticons, pictures, searched picture emoticons) and the voice
// request, over the widgets of the chat page and the personal page. Nothing
// is shown at send time: the server's relay shows it to everyone.
#include <QObject>
#include <QString>
#include <functional>
#include <string_view>

#include "common/tables/voice_table.h"
#include "message.h"
#include "picture_rules.h"

class QPushButton;

namespace lirune::client {

struct ClientContext;
class VoiceCooldown;

class ChatController : public QObject {
    Q_OBJECT
public:
    ChatController(ClientContext& ctx, QObject* parent);

    // 发送信息 and Enter: the text of 超级编辑框2; an empty box sends nothing.
    void SendChatText();
    // F1: the text under the anonymous name and avatar, empty or not.
    void SendAnonymousText();
    // Emoticon button n (1 to 28).
    void SendEmoticon(int n);
    // 图片按钮: a picture file chosen in the open-file dialog.
    void SendPicture();
    // The picture path shared by the dialog, a dropped file and the clipboard:
    // the picture is fitted on the picture worker, then sent (pictureEnded).
    void sendPictureFile(const QString& path);
    void sendPictureImage(const QImage& image);
    // 按钮_搜索图片 and Enter in 编辑框3.
    void SearchPictureEmoticon();
    // 按钮_发送表情.
    void SendPictureEmoticon();
    // 按钮1.
    void SendVoiceBroadcast();

    const QString& searchedPictureUrl() const { return m_searchedUrl; }
    const QString& DialectCode() const { return m_dialectCode; }
    VoiceCooldown* cooldown() const { return m_cooldown; }
    // The open-file dialog; replaced in tests. Empty: cancelled.
    void setFilePicker(std::function<QString()> picker) { m_pickFile = std::move(picker); }

    // The address of the picture-emoticon search for a server address.
    static QString emoticonSearchBase(const ClientContext& ctx);

signals:
    // A picture-emoticon search has ended (found or not).
    void searchEnded();
    // A picture has been sent, or refused or failed with a message.
    void pictureEnded(bool sent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool send(const PackedBlock& message);
    void reportFailure();
    void hideEmoticonPanel();
    void sendFitted(const FittedPicture& picture);
    bool dropPictures(QEvent* event);
    void wireWidgets();

    ClientContext& m_ctx;
    VoiceCooldown* m_cooldown;
    QString m_searchedUrl;
    QString m_dialectCode = QString::fromUtf8(kClientDialects.front().code);
    std::function<QString()> m_pickFile;
};

} // namespace lirune::client
