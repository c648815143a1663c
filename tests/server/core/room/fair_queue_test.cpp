// Fair queue order, played through as a queue: requests are inserted where
// fairInsertPosition says, the operator and the scheduler take rows out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "server/core/room/fair_queue.h"

using namespace lirune::server;

namespace {

// A queue of labels such as "A1": the letter is the user (connection = the
// letter, nickname = the letter), the digit only tells requests apart.
struct Queue {
    std::vector<std::string> rows;
    std::vector<RequestOwner> owners;

    static RequestOwner ownerOf(char user, const char* nickname = nullptr)
    {
        return {static_cast<quint64>(user), QString::fromLatin1(nickname ? nickname : std::string(1, user).c_str())};
    }
    void request(const std::string& label, const RequestOwner& owner)
    {
        const int at = fairInsertPosition(owners, owner);
        rows.insert(rows.begin() + at, label);
        owners.insert(owners.begin() + at, owner);
    }
    void request(const std::string& label) { request(label, ownerOf(label[0])); }
    // Appended as with the fair order off.
    void append(const std::string& label)
    {
        rows.push_back(label);
        owners.push_back(ownerOf(label[0]));
    }
    void remove(int row)
    {
        rows.erase(rows.begin() + row);
        owners.erase(owners.begin() + row);
    }
    std::string text() const
    {
        std::string t;
        for (const std::string& r : rows)
            t += (t.empty() ? "" : " ") + r;
        return t;
    }
};

// Steps: "A1" requests, "+A1" appends with the fair order off, "-N" removes
// row N (the scheduler starting row 0, play now or delete), "!" clears.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    const char* expected;
};

} // namespace

TEST(FairQueue, RequestersTakeTurns)
{
    const std::vector<Case> cases = {
        {"one user keeps request order", {"A1", "A2", "A3"}, "A1 A2 A3"},
        {"round robin from a burst", {"A1", "A2", "A3", "B1", "B2", "C1"}, "A1 B1 C1 A2 B2 A3"},
        {"interleaved arrivals stay as they came", {"A1", "B1", "A2", "B2"}, "A1 B1 A2 B2"},
        {"a latecomer's first goes before everyone's second", {"A1", "A2", "B1", "B2", "C1"}, "A1 B1 C1 A2 B2"},
        {"a second request goes after everyone's second", {"A1", "B1", "B2", "B3", "A2"}, "A1 B1 B2 A2 B3"},
        {"the song started is no longer waiting", {"A1", "A2", "B1", "-0", "A3"}, "B1 A2 A3"},
        {"after the queue runs dry the order starts again", {"A1", "B1", "-0", "-0", "B2", "A2"}, "B2 A2"},
        {"play now of a later row frees its owner's turn",
         {"A1", "A2", "B1", "B2", "-2", "A3"},
         "A1 B1 B2 A3"}, // A2 started: A3 is A's second waiting row
        {"delete of a row moves its owner's later rows up a turn", {"A1", "A2", "A3", "B1", "-2", "B2"}, "A1 B1 A3 B2"},
        {"clear starts afresh", {"A1", "A2", "B1", "!", "B2", "A3"}, "B2 A3"},
        {"switched on with rows waiting: they keep their order",
         {"+A1", "+A2", "+A3", "+B1", "C1", "B2", "A4"},
         "A1 A2 A3 B1 C1 B2 A4"},
        {"switched on: a newcomer goes after the first turn of everyone", {"+A1", "+A2", "+B1", "C1"}, "A1 A2 B1 C1"},
        {"switched on: turns begin once the old rows are played",
         {"+A1", "+A2", "+A3", "-0", "-0", "B1", "B2"},
         "A3 B1 B2"},
    };
    for (const Case& c : cases) {
        Queue q;
        for (const std::string& step : c.steps) {
            if (step == "!")
                q = Queue{};
            else if (step[0] == '-')
                q.remove(std::stoi(step.substr(1)));
            else if (step[0] == '+')
                q.append(step.substr(1));
            else
                q.request(step);
        }
        EXPECT_EQ(q.text(), c.expected) << c.name;
    }
}

TEST(FairQueue, ARequesterIsTheConnectionAndTheNickname)
{
    Queue q;
    q.request("A1", Queue::ownerOf('A'));
    q.request("A2", Queue::ownerOf('A'));
    // A left and came back on a new connection: a new requester, whose first
    // request takes the turn after A1; A's rows stay where they were.
    q.request("a1", {99, QStringLiteral("A")});
    q.request("B1", Queue::ownerOf('B'));
    EXPECT_EQ(q.text(), "A1 a1 B1 A2");
    // The same connection under another nickname counts apart as well.
    q.request("Z1", Queue::ownerOf('B', "Z"));
    EXPECT_EQ(q.text(), "A1 a1 B1 Z1 A2");
}

TEST(FairQueue, EmptyQueueTakesTheFirstRow)
{
    EXPECT_EQ(fairInsertPosition({}, {1, QStringLiteral("A")}), 0);
}
