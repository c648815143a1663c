/*
 * Picks the directory that holds the INI files, creating it when missing, and finds a local IPv4
 * address to show.
 */
#include "server/core/config/config_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/program_dir.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace lirune::server {

QString resolveConfigDir(const QString& overrideDir)
{
    QString dir = overrideDir;
    if (dir.isEmpty()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        // The program's directory is used only when settingsBesideProgram accepts it.
        if (!exeDir.isEmpty() && settingsBesideProgram(exeDir.toStdString()))
            dir = exeDir;
        else
            dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    }
    QDir().mkpath(dir);
    // A relative override becomes absolute against the current directory; a failed mkpath is not
    // reported.
    return QDir(dir).absolutePath();
}

QString localIpv4Address()
{
    QString found = QStringLiteral("127.0.0.1");
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || (it->ifa_flags & IFF_LOOPBACK) ||
            !(it->ifa_flags & IFF_UP))
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
            found = QString::fromLatin1(buf);
            break;
        }
    }
    freeifaddrs(list);
    return found;
}

} // namespace lirune::server
