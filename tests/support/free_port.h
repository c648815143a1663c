#pragma once
// A TCP port on the loopback interface that nothing listens on right now,
// for starting a real program on it.
#include <QHostAddress>
#include <QTcpServer>

namespace lirune::test {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace lirune::test
