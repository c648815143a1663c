// The waits before each reconnection attempt: doubling from 1 s, held at
// 30 s; a refused join jumps to the longest; a connection that held starts
// the count again.
#include <gtest/gtest.h>
#include <vector>

#include "reconnect_backoff.h"

using lirune::client::ReconnectBackoff;

namespace {

enum class Event { Attempt, Held, Refused };

} // namespace

TEST(ReconnectBackoff, WaitsDoubleUpToTheCeiling)
{
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<int> waits; // seconds, one per Attempt
    };
    using enum Event;
    const Case cases[] = {
        {"a long outage",
         {Attempt, Attempt, Attempt, Attempt, Attempt, Attempt, Attempt, Attempt},
         {1, 2, 4, 8, 16, 30, 30, 30}},
        {"a connection that held starts again at 1 s",
         {Attempt, Attempt, Attempt, Held, Attempt, Attempt},
         {1, 2, 4, 1, 2}},
        {"a refused join waits the longest, and keeps to it", {Attempt, Refused, Attempt, Attempt}, {1, 30, 30}},
        {"after a refusal, a join that held starts again", {Refused, Attempt, Held, Attempt}, {30, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReconnectBackoff backoff;
        std::vector<int> waits;
        for (Event e : c.events) {
            if (e == Attempt)
                waits.push_back(int(backoff.next().count()));
            else if (e == Held)
                backoff.reset();
            else
                backoff.toCeiling();
        }
        EXPECT_EQ(waits, c.waits);
    }
}
