// The skip vote tally: rooms of one to four, repeated votes, song changes.
#include <gtest/gtest.h>
#include <vector>

#include "server/core/room/skip_vote.h"

using namespace lirune::server;
using Outcome = SkipVote::Outcome;

// Each case also runs a fresh tally: needed minus one distinct voters are Counted, then voter 100
// is Reached. A room of 0 still needs one vote.
TEST(SkipVote, HalfOfTheRoomRoundedUpSkips)
{
    struct Case {
        int users;
        int needed;
    };
    for (const Case c : std::vector<Case>{{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}}) {
        EXPECT_EQ(SkipVote::votesNeeded(c.users), c.needed) << c.users;
        SkipVote tally;
        // When one vote is needed, this loop is skipped, so the first vote reaches.
        for (int voter = 1; voter < c.needed; ++voter) {
            const auto r = tally.vote(7, voter, c.users);
            EXPECT_EQ(r.outcome, Outcome::Counted) << c.users;
            EXPECT_EQ(r.votes, voter);
            EXPECT_EQ(r.needed, c.needed);
        }
        const auto last = tally.vote(7, 100, c.users);
        EXPECT_EQ(last.outcome, Outcome::Reached) << c.users;
        EXPECT_EQ(last.votes, c.needed);
        EXPECT_EQ(tally.votes(), 0) << "the tally starts again after a skip";
    }
}

TEST(SkipVote, OneVotePerUserPerSong)
{
    SkipVote tally;
    EXPECT_EQ(tally.vote(1, 10, 4).outcome, Outcome::Counted);
    const auto again = tally.vote(1, 10, 4);
    EXPECT_EQ(again.outcome, Outcome::Repeated);
    EXPECT_EQ(again.votes, 1);
    // With 4 users two votes are needed; the repeat from user 10 adds nothing, so user 11's vote
    // reaches.
    EXPECT_EQ(tally.vote(1, 11, 4).outcome, Outcome::Reached);
}

TEST(SkipVote, AVoteForANewSongStartsANewTally)
{
    SkipVote tally;
    EXPECT_EQ(tally.vote(1, 10, 4).outcome, Outcome::Counted);
    // The song changed before the second vote: it counts for the new song
    // alone, and the first voter may vote again.
    const auto r = tally.vote(2, 11, 4);
    EXPECT_EQ(r.outcome, Outcome::Counted);
    EXPECT_EQ(r.votes, 1);
    EXPECT_EQ(tally.vote(2, 10, 4).outcome, Outcome::Reached);
}

TEST(SkipVote, ResetAndLeavingDropVotes)
{
    SkipVote tally;
    tally.vote(1, 10, 6);
    tally.vote(1, 11, 6);
    // forget drops only user 10's vote, leaving user 11's.
    tally.forget(10);
    EXPECT_EQ(tally.votes(), 1);
    EXPECT_EQ(tally.vote(1, 10, 6).outcome, Outcome::Counted);
    tally.reset();
    EXPECT_EQ(tally.votes(), 0);
    EXPECT_EQ(tally.vote(1, 11, 6).votes, 1);
}

TEST(SkipVote, FewerUsersMayMakeTheVotesEnough)
{
    SkipVote tally;
    EXPECT_FALSE(tally.recount(1)) << "no votes, nothing to skip";
    tally.vote(1, 10, 5);
    tally.vote(1, 11, 5);
    // Recounting with 5 users needs 3 votes, so 2 are short; with 4 users 2 suffice, and the
    // recount returns Reached and clears the tally.
    EXPECT_FALSE(tally.recount(5)); // 2 of 3
    const auto r = tally.recount(4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::Reached);
    EXPECT_EQ(r->votes, 2);
    EXPECT_EQ(r->needed, 2);
    EXPECT_EQ(tally.votes(), 0) << "the tally starts again after a skip";
}
