#pragma once
// The room's web port as the desktop learns it without asking: every line a
// web guest says reaches the room with the avatar the server's web port
// serves for guests, "http://HOST:PORT/avatar.png", at the base of the guest
// page and the room display. Only the server's own address counts: HOST is
// the address the client connects to or, when that is this machine
// (loopback), one of this machine's addresses.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace lirune::client {

// `ownAddresses` is asked only for a URL of that form.
std::optional<quint16> webPortFromAvatar(const QString& avatarUrl, const QString& serverAddress,
                                         const std::function<QList<QHostAddress>()>& ownAddresses);

} // namespace lirune::client
