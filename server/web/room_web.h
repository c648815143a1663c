#pragma once
// Puts the web side beside a running room: guests join through the room's
// guest link, the display follows the room's broadcasts, and the address uses
// the machine's LAN address, as the window's "当前局域网IP" does.
#include <QString>
#include <memory>
#include <string>

#include "common/default_ports.h"
#include "server/web/web_server.h"

namespace lirune::server {

class ServerCore;

struct RoomWebOptions {
    quint16 port = ports::kWeb;
    bool anyPort = false; // tests: a free port
    std::string musicApiBase;
    std::string radioApiBase;
    QString publicHost; // empty: the machine's LAN address
};

// Guests take their places in `core`'s room and its rules on names: taken
// names and recent kicks turn a join away before the page is told it joined.
void bindGuestsToRoom(WebGuests::Options& guests, ServerCore& core);

// Null with `error` set when the port cannot be opened.
std::unique_ptr<WebServer> startRoomWeb(ServerCore& core, const RoomWebOptions& options, QString* error);

// The console's and the window's text: the address and the code in blocks.
QString joinText(const WebServer& web);

} // namespace lirune::server
