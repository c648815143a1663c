#pragma once
// A real server core on an ephemeral port with its settings in a temporary
// directory, and helpers to join real protocol clients to it.
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "server/core/config/sys_ini.h"
#include "server/core/operator_actions.h"
#include "server/core/playback/song_starter.h"
#include "server/core/room/dispatcher.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"
#include "test_client.h"
#include "wait.h"

namespace lirune::test {

using namespace lirune::server;

class ServerFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A catalogue that takes connections and never answers: a request starts
    // at once and its start stays in flight, so the queue keeps its rows for
    // the tests to look at. Stopping the core ends the wait.
    QTcpServer silentCatalogue;
    std::unique_ptr<ServerCore> core;

    ServerCore::Options options()
    {
        if (!silentCatalogue.isListening())
            silentCatalogue.listen(QHostAddress::LocalHost, 0);
        ServerCore::Options o;
        o.configDir = dir.path();
        o.port = 0;
        o.kickGraceMs = 300;
        o.musicApiBase = "http://127.0.0.1:" + std::to_string(silentCatalogue.serverPort());
        o.radioApiBase = o.musicApiBase;
        // As the program does: sys.ini is read before the core is made.
        if (const SysIni ini = SysIni::load(sysIniPath(dir.path())); ini.exists)
            o.saved = ini.values();
        return o;
    }

    void SetUp() override { startCore(); }

    void startCore()
    {
        core = std::make_unique<ServerCore>(options());
        core->initialize();
        ASSERT_TRUE(core->isRunning());
    }

    std::unique_ptr<TestClient> connectClient()
    {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(core->boundPort()));
        return c;
    }

    // Joins and waits until the server lists the new row.
    std::unique_ptr<TestClient> joined(const std::string& nickname)
    {
        auto c = connectClient();
        const int before = core->users()->size();
        c->join(nickname);
        EXPECT_TRUE(waitFor([&] { return core->users()->size() == before + 1; }));
        EXPECT_TRUE(waitFor([&] { return c->count("谁登陆了") >= 1; }));
        return c;
    }

    // Lets the server handle everything the clients sent so far.
    void settle(std::chrono::milliseconds ms = std::chrono::milliseconds(100))
    {
        waitFor([] { return false; }, ms);
    }
};

} // namespace lirune::test
