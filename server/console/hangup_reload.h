#pragma once
// SIGHUP never ends the server: `systemctl reload` sends it, and so does a
// terminal that goes away. The server says so in its log, reads sys.ini
// again and takes the operator's values it holds (interval, group name, the
// switches) as if they had been set from the console; the other settings
// wait for a restart. Then `alsoOnReload` runs (a music folder the server
// catalogues is scanned again).
#include <QObject>
#include <functional>

namespace lirune {
class UnixSignal;
}

namespace lirune::server {

class ServerCore;

class HangupReload : public QObject {
    Q_OBJECT
public:
    HangupReload(ServerCore& core, std::function<void()> alsoOnReload = {}, QObject* parent = nullptr);

    void reload();

private:
    ServerCore& m_core;
    std::function<void()> m_alsoOnReload;
    UnixSignal* m_signal;
};

} // namespace lirune::server
