// The desktop lyric line follows a song the real server plays: its title when
// it starts, then each line the server sends with "歌词变更".
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "commands.h"
#include "connection_controller.h"
#include "lyrics_controller.h"
#include "lyrics_window.h"
#include "message.h"
#include "outgoing.h"
#include "message_handler.h"
#include "musicapi.h"
#include "room_server.h"
#include "server_connection.h"
#include "test_library.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

TEST(LyricsRoom, TheLineFollowsTheSongTheServerPlays)
{
    QTemporaryDir music;
    // One song whose timed lyric lines fall at 1 s, 2.5 s and 4 s, so all three lines arrive
    // within seconds of its start.
    ASSERT_TRUE(lirune::test::makeLibrary(music.path(), {{"qingtian.mp3", "晴天", "周某", "叶惠美", 6.0,
                                                          "[00:01.00]第一句歌词\n[00:02.50]第二句歌词\n"
                                                          "[00:04.00]第三句歌词\n"}}));
    // The catalogue port is fixed beforehand because MusicApi searches it below; the web port is
    // left to the server with 0.
    const quint16 cataloguePort = freePort();
    RoomServer room;
    ASSERT_TRUE(room.start({QStringLiteral("--music-dir"), music.path(), QStringLiteral("--catalog-port"),
                            QString::number(cataloguePort), QStringLiteral("--web-port"), QStringLiteral("0"),
                            QStringLiteral("--audio-output"), QStringLiteral("null")}))
        << room.log().toStdString();

    // The client gets the room's address, port and a user name through pz.ini, and StartClient
    // then connects it.
    TestClient c(windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("端口"), QString::number(room.port())},
                          {QStringLiteral("用户名"), QStringLiteral("听众")},
                          {QStringLiteral("是否打开启动"), QStringLiteral("真")}}));
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    LyricsWindow* line = c.app->findChild<LyricsController*>()->window();
    // Before any song has played, the line shows the welcome text.
    EXPECT_EQ(line->text(), QStringLiteral("欢迎进入Lirune系统"));
    ASSERT_TRUE(waitFor([&] { return c.app->connection()->connection()->isConnected(); })) << room.log().toStdString();

    // The id comes from the server's own catalogue, so the request names a song the room can find
    // and play.
    const auto songs = MusicApi("http://127.0.0.1:" + std::to_string(cataloguePort)).SearchSongs("晴天", 0);
    ASSERT_FALSE(songs.empty());
    const std::string id = songs[0].id;
    // The request is sent as a protocol message straight over the connection rather than through
    // the window.
    ASSERT_TRUE(c.app->connection()->connection()->send(proto::songRequest("听众", "晴天", "周某", id)));

    // Each line as it came, and whether the window showed it at once.
    QStringList seen;
    // Counts signals at which the window's text was not yet the signalled text.
    int notShown = 0;
    auto record = [&](const QString& text) {
        // Repeats in a row are dropped, so `seen` holds each change once, in the order it came.
        if (seen.isEmpty() || seen.last() != text)
            seen << text;
        notShown += line->text() != text;
    };
    const MessageHandler* messages = c.app->connection()->handler();
    QObject::connect(messages, &MessageHandler::lyricLineChanged, record);
    // A started song is recorded as its name, a hyphen and its artists, the form the title check
    // below looks for.
    QObject::connect(messages, &MessageHandler::songStarted,
                     [&](const QString&, const QString& name, const QString& artists) {
                         record(name + QLatin1Char('-') + artists);
                     });
    // Waiting for the last line gives the server the whole song; 30 s allows for a slow machine.
    ASSERT_TRUE(waitFor([&] { return seen.contains(QStringLiteral("第三句歌词")); }, std::chrono::seconds(30)))
        << seen.join(QLatin1Char('|')).toStdString() << "\n"
        << room.log().toStdString();
    // The title first, then the lines in order, each shown as it came.
    EXPECT_TRUE(seen.contains(QStringLiteral("晴天-周某"))) << seen.join(QLatin1Char('|')).toStdString();
    // indexOf gives -1 for a missing line, which fails the order check below.
    const qsizetype first = seen.indexOf(QStringLiteral("第一句歌词"));
    const qsizetype second = seen.indexOf(QStringLiteral("第二句歌词"));
    EXPECT_TRUE(first >= 0 && second > first) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(notShown, 0);
    // The window is still visible after all the changes of text.
    EXPECT_TRUE(line->widget()->isVisible());
}
