/*
 * Serves the console over a local socket. Each complete line from an accepted connection goes
 * through OperatorConsole::handleLine on this object's thread. Each answer goes back in UTF-8
 * followed by one NUL byte, even when the answer is empty. Connections delete themselves when they
 * disconnect.
 */
#include "server/console/console_socket.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "server/console/console.h"

namespace lirune::server {

ConsoleSocket::ConsoleSocket(OperatorConsole* console, QObject* parent)
    : QObject(parent), m_console(console), m_server(new QLocalServer(this))
{
    // Owner and group: the service's group is who may run the room.
    m_server->setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ConsoleSocket::acceptConnections);
}

bool ConsoleSocket::listen(const QString& path, QString* error)
{
    // Removing any existing socket file first lets a restart listen again at the same path.
    QLocalServer::removeServer(path);
    if (m_server->listen(path))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

void ConsoleSocket::acceptConnections()
{
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
            while (peer->canReadLine()) {
                // Only the newline is removed, so a carriage return sent with the line stays in
                // the text until handleLine's trim drops it.
                const QString line = QString::fromUtf8(peer->readLine()).remove(QLatin1Char('\n'));
                QByteArray answer = m_console->handleLine(line).toUtf8();
                answer.append('\0');
                peer->write(answer);
            }
            // A line that never ends is not a command; drop the operator.
            if (peer->bytesAvailable() > kMaxLineBytes)
                peer->abort();
        });
    }
}

} // namespace lirune::server
