// The write throttle: one write for a burst, at most one per interval, and
// nothing lost at the end of a burst.
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <vector>

#include "server/core/room/write_throttle.h"
#include "wait.h"

using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

TEST(WriteThrottle, ABurstWritesOnceNowAndOnceAfterTheInterval)
{
    constexpr int interval = 300;
    std::vector<qint64> writes;
    QElapsedTimer clock;
    clock.start();
    WriteThrottle throttle([&] { writes.push_back(clock.elapsed()); }, interval);

    for (int i = 0; i < 10; ++i)
        throttle.request();
    EXPECT_TRUE(writes.empty()) << "the write waits for the current turn of the event loop";
    ASSERT_TRUE(waitFor([&] { return writes.size() == 1; }));
    EXPECT_FALSE(throttle.pending());

    for (int i = 0; i < 10; ++i)
        throttle.request();
    ASSERT_TRUE(waitFor([&] { return writes.size() == 2; }));
    EXPECT_GE(writes[1] - writes[0], interval - 5);
    // Nothing more is pending: no further write comes.
    EXPECT_FALSE(waitFor([&] { return writes.size() > 2; }, std::chrono::milliseconds(2 * interval)));
}

TEST(WriteThrottle, FlushWritesWhatIsPendingAndNothingElse)
{
    int writes = 0;
    WriteThrottle throttle([&] { ++writes; }, 60000);
    throttle.flush();
    EXPECT_EQ(writes, 0);
    throttle.request();
    ASSERT_TRUE(waitFor([&] { return writes == 1; }));
    throttle.request(); // within the interval: waits
    EXPECT_TRUE(throttle.pending());
    throttle.flush();
    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(throttle.pending());
}
