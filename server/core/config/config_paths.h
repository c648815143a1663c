#pragma once
#include <QString>

namespace lirune::server {

// Where a program keeps its INI files: `overrideDir` when given, else the
// executable's directory when it is writable, else the user's XDG
// configuration directory. The directory is created when missing.
QString resolveConfigDir(const QString& overrideDir);

// The first non-loopback IPv4 address of this machine, or 127.0.0.1.
QString localIpv4Address();

} // namespace lirune::server
