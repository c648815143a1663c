#include "web_port_hint.h"

#include <QUrl>

namespace lirune::client {

std::optional<quint16> webPortFromAvatar(const QString& avatarUrl, const QString& serverAddress,
                                         const std::function<QList<QHostAddress>()>& ownAddresses)
{
    const QUrl url(avatarUrl, QUrl::StrictMode);
    // port() is -1 when the URL gives none, so the range check also rejects URLs that lean on the
    // scheme's default port.
    const int port = url.port();
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.path() != QLatin1String("/avatar.png") ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty() || port <= 0 || port > 65535)
        return std::nullopt;
    const QString host = url.host();
    const QString server = serverAddress.trimmed();
    if (host.compare(server, Qt::CaseInsensitive) == 0)
        return static_cast<quint16>(port);
    const QHostAddress serverIp(server);
    const bool serverIsHere = serverIp.isLoopback() || server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    const QHostAddress hostIp(host);
    if (serverIsHere && !hostIp.isNull() && (hostIp.isLoopback() || ownAddresses().contains(hostIp)))
        return static_cast<quint16>(port);
    return std::nullopt;
}

} // namespace lirune::client
