// When each waiting row starts: the rest of the song ahead plus the rows
// before it, unknown lengths as the average, through a skip and a pause.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "server/core/room/expected_start.h"

using namespace lirune::server;

namespace {

constexpr double kNow = 1'000'000; // ms
constexpr double kAverage = 240;
const std::optional<double> kUnknown;

struct Case {
    std::string name;
    std::vector<std::optional<double>> lengths;
    std::optional<SongAhead> ahead;
    std::vector<double> secondsFromNow; // expected
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ExpectedStartTable : public testing::TestWithParam<Case> {};

TEST_P(ExpectedStartTable, StartsFollowTheSongAheadAndTheRowsBefore)
{
    const Case& c = GetParam();
    const std::vector<double> starts = expectedStarts(c.lengths, c.ahead, kAverage, kNow);
    ASSERT_EQ(starts.size(), c.secondsFromNow.size());
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_DOUBLE_EQ((starts[i] - kNow) / 1000, c.secondsFromNow[i]) << "row " << i;
}

// A 180 s song half played; three rows of 200, 150 and 100 s.
const SongAhead kHalfPlayed{90, kNow, 180, false};

INSTANTIATE_TEST_SUITE_P(
    Queue, ExpectedStartTable,
    testing::Values(Case{"KnownLengthsBehindAHalfPlayedSong", {200, 150, 100}, kHalfPlayed, {90, 290, 440}},
                    Case{"UnknownLengthCountsAsTheAverage", {200, kUnknown, 100}, kHalfPlayed, {90, 290, 530}},
                    Case{"ZeroLengthIsUnknownToo", {0.0, 100}, kHalfPlayed, {90, 330}},
                    // The operator skipped: nothing holds the first row back.
                    Case{"AfterASkipTheFirstRowStartsNow", {200, 150, 100}, std::nullopt, {0, 200, 350}},
                    // The first row then plays: the rest wait for it from its start.
                    Case{"AfterASkipTheNextSongIsAhead", {150, 100}, SongAhead{0, kNow, 200, false}, {200, 350}},
                    // Read 30 s ago: playing, it ran on; paused, it did not.
                    Case{
                        "PlayingRunsOnFromItsReading", {200, 100}, SongAhead{90, kNow - 30'000, 180, false}, {60, 260}},
                    Case{"PausedWaitsWhereItStopped", {200, 100}, SongAhead{90, kNow - 30'000, 180, true}, {90, 290}},
                    Case{"SongAheadOfUnknownLengthAsTheAverage", {100, 100}, SongAhead{40, kNow, 0, false}, {200, 300}},
                    Case{"SongAheadPastItsLengthEndsNow", {100, 100}, SongAhead{190, kNow, 180, false}, {0, 100}},
                    Case{"EmptyQueue", {}, kHalfPlayed, {}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The clock runs on a minute: a playing song's rows keep their moment, a
// paused song's rows move with the pause.
TEST(ExpectedStart, APauseMovesTheTimesWithTheClock)
{
    const std::vector<std::optional<double>> lengths{200, 150};
    for (bool paused : {false, true}) {
        const SongAhead ahead{90, kNow, 180, paused};
        const std::vector<double> before = expectedStarts(lengths, ahead, kAverage, kNow);
        const std::vector<double> after = expectedStarts(lengths, ahead, kAverage, kNow + 60'000);
        for (size_t i = 0; i < lengths.size(); ++i)
            EXPECT_DOUBLE_EQ(after[i] - before[i], paused ? 60'000 : 0) << (paused ? "paused" : "playing");
    }
}

TEST(ExpectedStart, AverageOfTheKnownLengthsElseTheFallback)
{
    EXPECT_DOUBLE_EQ(averageSongSeconds({180, 0, 240, -1}), 210);
    EXPECT_DOUBLE_EQ(averageSongSeconds({0}), kFallbackSongSeconds);
    EXPECT_DOUBLE_EQ(averageSongSeconds({}, 100), 100);
}

} // namespace
