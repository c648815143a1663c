#pragma once
// The room's vote to skip the song now playing: each joined user has one
// vote per song, and the song goes when half of them, rounded up, agree.
#include <QtGlobal>
#include <optional>
#include <set>

namespace lirune::server {

class SkipVote {
public:
    enum class Outcome {
        Counted,  // a new vote, not yet enough
        Repeated, // this user already voted for this song
        Reached,  // enough votes: skip now (the tally starts again)
    };
    struct Result {
        Outcome outcome;
        int votes;  // votes for the song after this one
        int needed; // votes the song needs
    };

    // Half of the joined users rounded up; one when the room is empty.
    static int votesNeeded(int joinedUsers);

    // `song` names the song now playing (a serial that changes with every
    // start): a vote for another song than the tally's starts a new tally.
    Result vote(quint64 song, quint64 voter, int joinedUsers);
    // A song started.
    void reset();
    // A user left: their vote no longer counts.
    void forget(quint64 voter);
    // The room now has `joinedUsers`: the votes already cast may be enough
    // (Reached, and the tally starts again); nullopt when they are not or
    // there are none.
    std::optional<Result> recount(int joinedUsers);
    int votes() const { return static_cast<int>(m_voters.size()); }

private:
    quint64 m_song = 0;
    std::set<quint64> m_voters;
};

} // namespace lirune::server
