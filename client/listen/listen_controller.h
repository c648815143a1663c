#pragma once
// The settings drawer's "同步收听" switch and volume: while the switch is on
// and the client is in the room, a ListenSession plays the room's song from
// the server's web port in step with the room. Off by default; the switch
// and the volume are written to pz.ini's [Lirune] section as they change.
#include <QFile>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "listen_session.h"

namespace lirune::client {

struct ClientContext;

class ListenController : public QObject {
    Q_OBJECT
public:
    ListenController(ClientContext& ctx, QObject* parent);
    ~ListenController() override;

    ListenSession* session() { return m_session.get(); }
    // The web port's address for the server in the address box: the
    // setting's port, else the one learnt from the room, else 8080.
    QString webBase() const;

private:
    void follow();
    // A chat line's avatar may say the room's web port (web_port_hint.h).
    void learnWebPort(const QString& avatarUrl);
    void remember() const;
    void showOffset(std::optional<double> ms);

    ClientContext& m_ctx;
    std::unique_ptr<ListenSession> m_session;
    std::optional<quint16> m_learntWebPort;
    QFile m_trace;
    QTimer m_traceTimer;
};

} // namespace lirune::client
