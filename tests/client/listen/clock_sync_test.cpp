#include <gtest/gtest.h>

#include "clock_sync.h"

using namespace lirune::client;

namespace {

// Exchanges over an injected clock: the server's clock runs `skew` ms ahead
// of ours; each exchange has its own delays out and back and the server's
// time to answer.
struct Exchange {
    double sentAt; // our clock
    double out;
    double back;
    double answer = 0.2;
};

struct SyncCase {
    const char* what;
    double skew;
    std::vector<Exchange> exchanges;
    double expectedOffset;
    double tolerance;
};

void run(ClockSync& sync, double skew, const std::vector<Exchange>& exchanges)
{
    for (const Exchange& e : exchanges) {
        const double r = e.sentAt + e.out + skew;
        const double s = r + e.answer;
        const double t3 = s - skew + e.back;
        sync.add(e.sentAt, r, s, t3);
    }
}

TEST(ClockSyncTest, OffsetsFromExchanges)
{
    const SyncCase cases[] = {
        {"symmetric delays give the offset exactly", 5000, {{0, 3, 3}, {100, 4, 4}}, 5000, 1e-9},
        {"an asymmetric exchange is off by half the difference", -250, {{0, 10, 2}}, -250 + 4, 1e-9},
        {"the fastest of several wins", 1234.5,
         {{0, 40, 5}, {100, 1, 1.4}, {200, 30, 60}, {300, 2, 9}}, 1234.5 - 0.2, 1e-9},
        {"a slow sample after a fast one is discarded", 777,
         {{0, 0.5, 0.5}, {100, 150, 10}}, 777, 1e-9},
        {"no clock of ours goes back: an exchange that says so is ignored", 100,
         {{0, 1, 1}, {50, -20, 1}}, 100, 1e-9},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClockSync sync;
        run(sync, c.skew, c.exchanges);
        ASSERT_TRUE(sync.offset().has_value());
        EXPECT_NEAR(*sync.offset(), c.expectedOffset, c.tolerance);
    }
    EXPECT_FALSE(ClockSync().offset().has_value());
}

TEST(ClockSyncTest, AClockJumpDropsTheSamplesBeforeIt)
{
    ClockSync sync;
    run(sync, 1000, {{0, 0.5, 0.5}, {100, 0.6, 0.6}});
    EXPECT_NEAR(*sync.offset(), 1000, 1e-9);
    // The server's clock jumps 3 s ahead: the first exchange after it has a
    // longer trip than the best before, yet wins at once.
    run(sync, 4000, {{200, 2, 2}});
    EXPECT_NEAR(*sync.offset(), 4000, 1e-9);
    EXPECT_NEAR(sync.roundTrip(), 4, 1e-9);
    run(sync, 4000, {{300, 0.7, 0.7}});
    EXPECT_NEAR(sync.roundTrip(), 1.4, 1e-9);
}

TEST(ClockSyncTest, OnlyTheLastSamplesCount)
{
    ClockSync sync(3);
    run(sync, 0, {{0, 0.1, 0.1}, {100, 1, 1}, {200, 2, 2}});
    EXPECT_NEAR(sync.roundTrip(), 0.2, 1e-9);
    run(sync, 0, {{300, 3, 3}});
    EXPECT_NEAR(sync.roundTrip(), 2, 1e-9); // the fastest has left the window
}

TEST(CorrectionTest, TrimBelowTwoHundredMillisecondsSeekAbove)
{
    struct Case {
        double ahead;
        Correction::Kind kind;
        double speed;
    };
    const Case cases[] = {
        {0, Correction::Kind::None, 1.0},
        {0.002, Correction::Kind::None, 1.0},
        {0.015, Correction::Kind::Trim, 0.99},   // ahead: slower
        {-0.015, Correction::Kind::Trim, 1.01},  // behind: faster
        {0.150, Correction::Kind::Trim, 0.98},   // at most 2 %
        {-0.199, Correction::Kind::Trim, 1.02},
        {0.201, Correction::Kind::Seek, 1.0},
        {-5.0, Correction::Kind::Seek, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        const Correction got = correctionFor(c.ahead);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_NEAR(got.speed, c.speed, 1e-9);
    }
}

} // namespace
