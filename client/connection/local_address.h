#pragma once
#include <QString>

namespace lirune::client {

// The machine's first IPv4 address as its own host name resolves, in dotted
// form; the loopback address when there is none. Blocks on the name lookup:
// call it off the GUI thread.
QString LocalAddress();

} // namespace lirune::client
