#pragma once
// The values the client's features share while it runs. Widgets show them and
// features change them here; each change is announced, so a feature never
// reads another feature's widget to learn one.
#include <QObject>
#include <QString>

namespace lirune::client {

// Whether the server lets this user request songs ("禁止点歌" / "正常点歌").
enum class RequestBan { Normal, Banned };

// The connection to the server as the user sees it. Every attempt passes
// through Connecting, so each outcome is a change.
enum class ConnectionState {
    NotConnected, // before the first attempt
    Connecting,
    Connected,
    Failed, // the last attempt did not connect
    Lost,   // connected once, then the server went away
};

class ClientState : public QObject {
    Q_OBJECT
public:
    explicit ClientState(QObject* parent = nullptr) : QObject(parent) {}

    // The address of the user's avatar (标签1 shows it). Until the user
    // chooses one (pz.ini or the avatar window) it is a default, which
    // follows the server and is not saved.
    QString avatarUrl() const { return m_avatarUrl; }
    bool avatarChosen() const { return m_avatarChosen; }
    void setDefaultAvatar(const QString& url);
    void chooseAvatar(const QString& url);

    // Play notices wanted: "是否弹窗" as read from pz.ini, then the check box
    // whenever it is clicked (the two can disagree until the first click).
    bool popups() const { return m_popups; }
    void setPopups(bool on);

    // The least number of seconds between two song requests ("时间间隔").
    int requestInterval() const { return m_requestInterval; }
    void setRequestInterval(int seconds);

    RequestBan requestBan() const { return m_requestBan; }
    void setRequestBan(RequestBan ban);

    ConnectionState connection() const { return m_connection; }
    void setConnection(ConnectionState state);

signals:
    void avatarUrlChanged(const QString& url);
    void popupsChanged(bool on);
    void requestIntervalChanged(int seconds);
    void requestBanChanged(RequestBan ban);
    void connectionChanged(ConnectionState state);

private:
    QString m_avatarUrl;
    bool m_avatarChosen = false;
    bool m_popups = false;
    int m_requestInterval = 0;
    RequestBan m_requestBan = RequestBan::Normal;
    ConnectionState m_connection = ConnectionState::NotConnected;
};

} // namespace lirune::client
