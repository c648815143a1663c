#pragma once
// The server's command line.
#include <QString>
#include <QStringList>
#include <optional>

#include "common/default_ports.h"

namespace lirune::server {

struct ServerOptions {
    bool headless = false;
    quint16 port = ports::kRoom;
    QString configDir;
    QString stateDir;      // room.json; empty: beside sys.ini
    QString consoleSocket; // headless: also take console commands on this local socket
    QString musicDir; // serve this folder with the embedded catalogue
    quint16 catalogPort = ports::kCatalog;
    int webPort = -1; // the web guest page; -1: sys.ini; 0: off
    QString musicApi; // empty: sys.ini, else the embedded or local catalogue
    QString radioApi;
    QString audioOutput;  // empty: the system's default; "null": silent
    QString speechEngine; // empty: sys.ini, else offline
    // The update host; unset: sys.ini UpdateBase, else the embedded or local
    // catalogue; set but empty: no update check.
    std::optional<QString> updateBase;
    bool fresh = false; // start with an empty room, ignoring room.json
    bool showHelp = false;
    bool showVersion = false;
    QString error; // set when the command line is wrong

    static ServerOptions parse(const QStringList& arguments);
    static QString helpText();
};

// True when the arguments ask for the headless mode, help or the version
// (checked before any application object exists, to choose which one to make).
bool wantsHeadless(int argc, char** argv);

} // namespace lirune::server
