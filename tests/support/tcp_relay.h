#pragma once
// A loopback relay a test owns between a program and a server's port: it
// listens on a LAN peer's address (127.0.0.2) and forwards every connection
// to 127.0.0.1:PORT. cut() drops every connection and refuses new ones, as a
// network that went away; open() lets them through again on the same port.
// It runs on the thread that made it, so that thread must run its event loop
// (waitFor does).
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

namespace lirune::test {

class TcpRelay : public QObject {
public:
    explicit TcpRelay(quint16 target, QObject* parent = nullptr) : QObject(parent), m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
    }
    ~TcpRelay() override { cut(); }

    // Listens (again, on the same port once it has one); false when it cannot.
    bool open()
    {
        if (!m_server.listen(QHostAddress(QStringLiteral("127.0.0.2")), m_port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    void cut()
    {
        m_server.close();
        for (const QPointer<QTcpSocket>& s : std::exchange(m_sockets, {}))
            if (s) {
                s->abort();
                s->deleteLater();
            }
    }
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.2:%1").arg(m_port); }

private:
    void accept()
    {
        while (QTcpSocket* in = m_server.nextPendingConnection()) {
            in->setParent(this);
            auto* out = new QTcpSocket(this);
            m_sockets.push_back(in);
            m_sockets.push_back(out);
            // What arrives before the far side is connected waits in `in`.
            auto forward = [in, out] {
                if (out->state() == QAbstractSocket::ConnectedState)
                    out->write(in->readAll());
            };
            connect(in, &QTcpSocket::readyRead, out, forward);
            connect(out, &QTcpSocket::connected, in, forward);
            connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            for (QTcpSocket* s : {in, out}) {
                QTcpSocket* other = s == in ? out : in;
                connect(s, &QTcpSocket::disconnected, other, &QTcpSocket::disconnectFromHost);
                connect(s, &QAbstractSocket::errorOccurred, other, &QTcpSocket::disconnectFromHost);
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
            out->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    quint16 m_target;
    quint16 m_port = 0;
    QTcpServer m_server;
    std::vector<QPointer<QTcpSocket>> m_sockets;
};

} // namespace lirune::test
