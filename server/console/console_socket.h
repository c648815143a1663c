#pragma once
// The operator console over a local socket, for a server whose standard
// input is no terminal (a system service): `lirune-server --console` attaches
// to it. Each line is one command; each answer is followed by a NUL byte, so
// the attached side knows when a command is done. Who may connect is decided
// by the socket file's group (the service's group).
#include <QObject>
#include <QString>

class QLocalServer;

namespace lirune::server {

class OperatorConsole;

class ConsoleSocket : public QObject {
    Q_OBJECT
public:
    explicit ConsoleSocket(OperatorConsole* console, QObject* parent = nullptr);

    // Listens at `path` (a stale socket file is replaced), readable and
    // writable by the owner and the group only. False with `error` set
    // when it cannot.
    bool listen(const QString& path, QString* error);

    // Every line of an attached operator's input is at most this long.
    static constexpr int kMaxLineBytes = 64 * 1024;

private:
    void acceptConnections();

    OperatorConsole* m_console;
    QLocalServer* m_server;
};

} // namespace lirune::server
