#pragma once
// Avatar change: the window "个人头像修改" opened by a double-click on 头像框,
// ChangeAvatar for a web address, a picture of this machine uploaded to the
// room's catalogue, and the default avatar, which follows the server in the
// address box until the user chooses one.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "avatar_window.h"

class QImage;

namespace lirune::client {

struct ClientContext;

class AvatarController : public QObject {
    Q_OBJECT
public:
    AvatarController(ClientContext& ctx, QObject* parent);

    // Opens (or raises) the avatar window, not modal.
    void open();
    AvatarWindow* window() const { return m_window; }

    // 修改头像: the address becomes the avatar once it gives a picture;
    // otherwise "头像地址无效！" and the avatar stays.
    void ChangeAvatar();
    // 选择本地图片: a picture file, cut square, 128 px, kept by the catalogue.
    // Ends with changeEnded.
    void chooseLocalPicture();
    void uploadPicture(const QString& path);

    // Seams for tests: the open-file dialog and the browser.
    void setFilePicker(std::function<QString()> picker) { m_pickFile = std::move(picker); }
    void setUrlOpener(std::function<void(const QString&)> opener) { m_openUrl = std::move(opener); }

signals:
    // A change or upload has ended, taken or refused.
    void changeEnded(bool accepted);

private:
    void upload(const QByteArray& png);
    void tryAddress(const QString& address, const QString& failure);
    void accept(const QString& address);
    void refuse(const QString& text);
    void followServer(const QString& serverAddress);

    ClientContext& m_ctx;
    QPointer<AvatarWindow> m_window;
    QString m_pending;        // the address being tried
    QString m_pendingFailure; // what to say when it gives no picture
    std::function<QString()> m_pickFile;
    std::function<void(const QString&)> m_openUrl;
};

// A picture cut to its centre square and scaled to `side` pixels, as PNG.
QByteArray SquareAvatarPng(const QImage& picture, int side = 128);
// A picture file as the avatar it makes; empty when it is no picture. Reads
// and scales: call it on a worker.
QByteArray LocalAvatarPng(const QString& path);

} // namespace lirune::client
