/*
 * Wires a WebServer to a running ServerCore. Guests are bound to the room's guest link and its
 * name rules, a play clock and listen service are attached to the server, and every room broadcast
 * is handed to the server as a command and a payload. startRoomWeb attaches all of this only after
 * the port has opened.
 */
#include "server/web/room_web.h"

#include <QPointer>

#include "server/core/config/config_paths.h"
#include "server/core/server_core.h"
#include "server/core/playback/play_clock.h"
#include "server/core/playback/song_starter.h"
#include "server/core/room/dispatcher.h"
#include "server/core/server_settings.h"
#include "server/web/listen_service.h"

namespace lirune::server {

void bindGuestsToRoom(WebGuests::Options& guests, ServerCore& core)
{
    guests.room = core.guestLink();
    // The room may go first (a test, a stop): then nobody is in it.
    const QPointer<ServerCore> room = &core;
    guests.onlineNames = [room] {
        QStringList names;
        if (room)
            for (const OnlineUser& u : room->users()->rows())
                names << u.nickname;
        return names;
    };
    guests.roomRefusal = [room](const QString& nickname, const QString& address) {
        return room ? room->dispatcher()->rejoinProblem(address, nickname) : QString();
    };
}

std::unique_ptr<WebServer> startRoomWeb(ServerCore& core, const RoomWebOptions& options, QString* error)
{
    WebServer::Options o;
    o.port = options.port;
    o.anyPort = options.anyPort;
    // An empty publicHost falls back to the machine's LAN IPv4 address, which guestUrl then puts
    // into every link and QR code.
    o.publicHost = options.publicHost.isEmpty() ? localIpv4Address() : options.publicHost;
    o.musicApiBase = options.musicApiBase;
    o.radioApiBase = options.radioApiBase;
    bindGuestsToRoom(o.guests, core);
    auto web = std::make_unique<WebServer>(o);
    if (!web->start()) {
        if (error)
            *error = web->errorText();
        return nullptr;
    }
    // The avatar every guest sends: served by this port, so all members reach it.
    web->guests()->setAvatarUrl(web->guestUrl() + QStringLiteral("avatar.png"));
    web->setGroupName(core.settings()->groupName());
    WebServer* w = web.get();
    SongStarter* starter = core.starter();
    // The clock and the listen service are parented to the web server, so they are deleted with
    // it. The lambda asks the starter for its channel on each call.
    auto* clock = new PlayClock(*core.player(), [starter] { return starter->channel(); }, {}, w);
    w->setListen(new ListenService(*clock, w));
    QObject::connect(&core, &ServerCore::roomBroadcast, w, [w](const QByteArray& command, const QByteArray& payload) {
        w->roomMessage(std::string_view(command.constData(), command.size()),
                       std::string_view(payload.constData(), payload.size()));
    });
    return web;
}

QString joinText(const WebServer& web)
{
    // The guest URL fills both the join address and the display address, which appends "display"
    // to it, followed by the QR code drawn in blocks.
    return QStringLiteral("手机扫码或打开 %1 加入聊天室，大屏页面：%2display\n%3")
        .arg(web.guestUrl(), web.guestUrl(), web.qrCode().toBlocks());
}

} // namespace lirune::server
