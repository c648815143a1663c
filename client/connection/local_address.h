#pragma once
#include <QString>

namespace lirune {
class ClientChannel;
}

namespace lirune::client {

// The text the join message carries: this end's own address on the
// connection to the server, which is the one the server's users can reach
// (the host name may resolve to a loopback address); the IPv4 loopback
// address when there is none.
QString LocalAddress(const ClientChannel& channel);

} // namespace lirune::client
