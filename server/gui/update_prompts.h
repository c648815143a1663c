#pragma once
// The window's side of the update check: its messages as message boxes and
// a newer version as the update window over the server window.
namespace lirune::server {

class ServerUpdateCheck;
class ServerWindow;

void AttachUpdatePrompts(ServerUpdateCheck* check, ServerWindow* window);

} // namespace lirune::server
