#include "local_address.h"

#include "client_channel.h"

namespace lirune::client {

QString LocalAddress(const ClientChannel& channel)
{
    const QString address = QString::fromStdString(channel.localAddress());
    return address.isEmpty() ? QStringLiteral("127.0.0.1") : address;
}

} // namespace lirune::client
