#pragma once
// pz.ini (the settings carried from one run to the next) and e.ini (the
// snapshot written when the window is destroyed), both section "Wind", GBK.
#include <QString>
#include <functional>

namespace lirune::client {

struct ClientContext;

// Reads pz.ini into the controls, in the file's key order: address, port,
// nickname (which runs the nickname-changed behaviour), avatar (shown
// through `showAvatar`, then kept in 标签1), group name, and the pop-up flag
// as read; then the three check boxes, which take only "真" and "假".
// False, with nothing changed, when the file does not exist.
bool LoadClientSettings(ClientContext& ctx, const std::function<void(const QString&)>& showAvatar);

// Writes the eight keys of pz.ini from the controls, keeping every other
// section of the file (the extra configuration). Atomic.
bool SaveClientSettings(const ClientContext& ctx);

// Writes the seven keys of e.ini from the controls. Atomic.
bool WriteExitSnapshot(const ClientContext& ctx);

} // namespace lirune::client
