// The room's web port learnt from a web guest's avatar: only the server's own
// address, only the avatar the web port serves.
#include <gtest/gtest.h>

#include "web_port_hint.h"

using lirune::client::webPortFromAvatar;

namespace {

TEST(WebPortHint, OnlyTheGuestAvatarAtTheServersOwnAddressSaysThePort)
{
    const QList<QHostAddress> here{QHostAddress(QStringLiteral("192.168.1.5")), QHostAddress::LocalHost};
    const struct {
        const char* server;
        const char* avatar;
        std::optional<quint16> port;
    } cases[] = {
        {"192.168.1.5", "http://192.168.1.5:8090/avatar.png", 8090},
        {"Music-PC", "http://music-pc:8090/avatar.png", 8090},
        // The client on the server's machine: the page's LAN address is ours.
        {"127.0.0.1", "http://192.168.1.5:8091/avatar.png", 8091},
        {"localhost", "http://127.0.0.1:8092/avatar.png", 8092},
        {"127.0.0.1", "http://192.168.1.7:8090/avatar.png", std::nullopt},
        {"192.168.1.5", "http://192.168.1.6:8090/avatar.png", std::nullopt},
        // A member's own picture, or not the form the web port gives.
        {"192.168.1.5", "http://192.168.1.5:8090/me.png", std::nullopt},
        {"192.168.1.5", "https://192.168.1.5:8090/avatar.png", std::nullopt},
        {"192.168.1.5", "http://192.168.1.5/avatar.png", std::nullopt},
        {"192.168.1.5", "http://192.168.1.5:8090/avatar.png?x=1", std::nullopt},
        {"192.168.1.5", "http://u@192.168.1.5:8090/avatar.png", std::nullopt},
        {"192.168.1.5", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.avatar);
        EXPECT_EQ(webPortFromAvatar(QString::fromLatin1(c.avatar), QString::fromLatin1(c.server), [&] { return here; }),
                  c.port);
    }
}

} // namespace
