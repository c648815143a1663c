#pragma once
// A TCP port that nothing listens on right now, for starting a real program
// on it. It is drawn from below the kernel's ephemeral range: a port the
// kernel picked for us could be handed to another test's outgoing connection
// before our program listens on it.
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace lirune::test {

inline quint16 freePort()
{
    constexpr quint32 kFirst = 20000;
    constexpr quint32 kLast = 32767; // the ephemeral range starts above
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(kFirst, kLast + 1));
        // Programs listen on every address, so that is what must be free.
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace lirune::test
