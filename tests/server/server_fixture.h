#pragma once
// A real server core on an ephemeral port with its settings in a temporary
// directory, and helpers to join real protocol clients to it.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "server/core/server_core.h"
#include "test_client.h"
#include "wait.h"

namespace lirune::test {

using namespace lirune::server;

class ServerFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<ServerCore> core;

    ServerCore::Options options()
    {
        ServerCore::Options o;
        o.configDir = dir.path();
        o.port = 0;
        o.kickGraceMs = 300;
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
