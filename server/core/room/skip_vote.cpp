/*
 * Counts skip votes as a set of voter ids for one song serial, and empties the set whenever a vote
 * or a recount reaches the threshold.
 */
#include "server/core/room/skip_vote.h"

#include <algorithm>

namespace lirune::server {

int SkipVote::votesNeeded(int joinedUsers)
{
    // (n + 1) / 2 rounds up: 5 users need 3, 4 need 2, and 0 or 1 need 1.
    return std::max(1, (joinedUsers + 1) / 2);
}

SkipVote::Result SkipVote::vote(quint64 song, quint64 voter, int joinedUsers)
{
    // A vote for a different serial drops the old tally before counting.
    if (song != m_song) {
        m_song = song;
        m_voters.clear();
    }
    const int needed = votesNeeded(joinedUsers);
    if (!m_voters.insert(voter).second)
        return {Outcome::Repeated, votes(), needed};
    const int count = votes();
    if (count < needed)
        return {Outcome::Counted, count, needed};
    m_voters.clear();
    return {Outcome::Reached, count, needed};
}

void SkipVote::reset()
{
    m_voters.clear();
}

void SkipVote::forget(quint64 voter)
{
    m_voters.erase(voter);
}

std::optional<SkipVote::Result> SkipVote::recount(int joinedUsers)
{
    const int count = votes();
    const int needed = votesNeeded(joinedUsers);
    if (count == 0 || count < needed)
        return std::nullopt;
    m_voters.clear();
    return Result{Outcome::Reached, count, needed};
}

} // namespace lirune::server
