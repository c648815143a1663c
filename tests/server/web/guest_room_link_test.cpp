// The room's guest link on its own: members' events reach the room posted
// and in order, the room's blocks reach members in the order sent, closing
// and stopping behave as a channel's connection does, and the composite
// link sends each handle to its own side.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "fake_room_link.h"
#include "server/core/room/composite_room_link.h"
#include "server/core/room/guest_room_link.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

// What one member was handed, as text: a block's bytes, or "closed".
struct RecordingMember : RoomMember {
    // Every member points at the same log, so the order across members stays visible in one list.
    std::vector<std::string>* log = nullptr;
    std::string name;
    // An optional hook that runs after each block is recorded. One test uses it to detach the
    // member while a delivery is in progress.
    std::function<void()> onReceived;
    void received(const std::shared_ptr<const Bytes>& block) override
    {
        log->push_back(name + ":" + std::string(*block));
        if (onReceived)
            onReceived();
    }
    void closed() override { log->push_back(name + ":closed"); }
};

std::shared_ptr<const Bytes> block(const char* text)
{
    return std::make_shared<const Bytes>(text);
}

class GuestRoomLinkTest : public ::testing::Test {
protected:
    std::vector<std::string> roomHeard; // "connected a", "data a hi", "gone a"
    std::vector<std::string> handed;
    RecordingMember a, b;
    // Filled in by attach. describe shows any handle not listed here as "?".
    std::map<ConnectionHandle, std::string> names;
    // Last, so it goes first: it tells the members still attached.
    std::unique_ptr<GuestRoomLink> link = std::make_unique<GuestRoomLink>();

    void SetUp() override
    {
        a.log = b.log = &handed;
        a.name = "a";
        b.name = "b";
        // Installs the room's event handler. The stop test installs the same lambda again after
        // shut.
        link->open([this](const ChannelEvent& e) { roomHeard.push_back(describe(e)); });
    }

    std::string describe(const ChannelEvent& e)
    {
        const std::string who = names.count(e.handle) ? names[e.handle] : "?";
        switch (e.kind) {
        case ChannelEventKind::Connected:
            return "connected " + who;
        case ChannelEventKind::Data:
            return "data " + who + " " + std::string(e.data);
        case ChannelEventKind::Disconnected:
            return "gone " + who;
        default:
            return "other";
        }
    }

    ConnectionHandle attach(RecordingMember& m)
    {
        const std::optional<ConnectionHandle> h = link->attach(&m);
        EXPECT_TRUE(h.has_value());
        // value_or(0) keeps the map entry and the return value defined when attach fails; the
        // EXPECT above records the failure.
        names[h.value_or(0)] = m.name;
        return h.value_or(0);
    }

    // Runs what was posted, and what that posted in turn.
    void drain()
    {
        // Three rounds, so that an event posted while an earlier event was being handled also
        // runs, such as a detach made from inside received.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    }
};

} // namespace

TEST_F(GuestRoomLinkTest, MembersTalkToTheRoomInOrderAndNeverInsideACall)
{
    const ConnectionHandle ha = attach(a);
    const ConnectionHandle hb = attach(b);
    EXPECT_NE(ha, hb);
    EXPECT_TRUE(GuestRoomLink::owns(ha) && GuestRoomLink::owns(hb));
    // The composite link below relies on owns to tell a guest handle from a channel handle by
    // value alone.
    EXPECT_FALSE(GuestRoomLink::owns(1)) << "the channel's first handle";
    EXPECT_EQ(link->connectionCount(), 2u);

    EXPECT_TRUE(link->deliver(ha, "hi"));
    EXPECT_TRUE(link->deliver(hb, "yo"));
    link->detach(ha);
    EXPECT_FALSE(link->deliver(ha, "late")) << "a member that left says nothing more";
    EXPECT_EQ(link->connectionCount(), 1u);
    // attach, deliver and detach only post events, so the room has heard nothing until drain runs
    // them.
    EXPECT_TRUE(roomHeard.empty()) << "posted, as the channel posts";
    drain();
    // The events arrive in the order of the calls. The late deliver returned false and added
    // nothing, even though its call came before the posted "gone a" ran.
    EXPECT_EQ(roomHeard, (std::vector<std::string>{"connected a", "connected b", "data a hi", "data b yo", "gone a"}));
}

TEST_F(GuestRoomLinkTest, TheRoomsBlocksArriveInTheOrderSentABlockToEveryoneBeforeTheNext)
{
    const ConnectionHandle ha = attach(a);
    const ConnectionHandle hb = attach(b);
    for (const char* text : {"1", "2"})
        for (ConnectionHandle h : {ha, hb})
            EXPECT_TRUE(link->send(h, block(text)));
    EXPECT_TRUE(link->send(hb, block("3")));
    EXPECT_TRUE(handed.empty()) << "handed over later, not inside the room's handler";
    drain();
    // The blocks are handed out in the order they were sent, not grouped by member: "1" reaches
    // both a and b before "2" reaches either.
    EXPECT_EQ(handed, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2", "b:3"}));

    // A member that leaves while it is handed something gets nothing more.
    handed.clear();
    // The detach happens inside a's delivery of "4". The queued "5" for a is dropped, while "6"
    // for b still arrives.
    a.onReceived = [&] { link->detach(ha); };
    link->send(ha, block("4"));
    link->send(ha, block("5"));
    link->send(hb, block("6"));
    drain();
    EXPECT_EQ(handed, (std::vector<std::string>{"a:4", "b:6"}));
    EXPECT_FALSE(link->send(ha, block("7")));
}

TEST_F(GuestRoomLinkTest, ClosingAPlaceIsALostConnectionForTheMemberAndALeaveForTheRoom)
{
    const ConnectionHandle ha = attach(a);
    attach(b);
    drain();
    roomHeard.clear();
    link->send(ha, block("bye"));
    EXPECT_TRUE(link->close(ha));
    // The second close returns false because the place is already closed.
    EXPECT_FALSE(link->close(ha));
    EXPECT_FALSE(link->isOpen(ha));
    EXPECT_FALSE(link->send(ha, block("more")));
    EXPECT_FALSE(link->deliver(ha, "still here"));
    EXPECT_EQ(link->connectionCount(), 1u);
    drain();
    EXPECT_EQ(handed, (std::vector<std::string>{"a:bye", "a:closed"})) << "what was sent first still arrives";
    EXPECT_EQ(roomHeard, (std::vector<std::string>{"gone a"}));
    // Detaching an already closed place posts no second leave; the size check below shows this.
    link->detach(ha); // the member gives up its closed place: nothing more
    drain();
    EXPECT_EQ(roomHeard.size(), 1u);
}

TEST_F(GuestRoomLinkTest, AStoppedRoomClosesItsMembersAndTakesNoneUntilItOpensAgain)
{
    const ConnectionHandle ha = attach(a);
    link->deliver(ha, "unheard");
    // shut closes a at once and discards the delivery still waiting. The room hears neither that
    // data nor a's connect or leave.
    link->shut();
    EXPECT_FALSE(link->accepting());
    EXPECT_FALSE(link->attach(&b).has_value());
    EXPECT_EQ(link->connectionCount(), 0u);
    drain();
    EXPECT_TRUE(roomHeard.empty()) << "a stopped room hears nothing more, as a stopped channel";
    EXPECT_EQ(handed, (std::vector<std::string>{"a:closed"}));

    link->open([this](const ChannelEvent& e) { roomHeard.push_back(describe(e)); });
    attach(b);
    drain();
    EXPECT_EQ(roomHeard, (std::vector<std::string>{"connected b"}));

    // The room going away tells its members at once.
    handed.clear();
    // Destroying the link calls closed synchronously, without a drain. This is why the member
    // fields must outlive the link.
    link.reset();
    EXPECT_EQ(handed, (std::vector<std::string>{"b:closed"}));
}

TEST_F(GuestRoomLinkTest, TheCompositeLinkSendsEachHandleToItsOwnSide)
{
    FakeRoomLink connections;
    connections.open = {1, 2};
    std::vector<ConnectionHandle> toConnections;
    connections.onSend = [&](ConnectionHandle h, const std::shared_ptr<const Bytes>&) { toConnections.push_back(h); };
    // The composite routes each handle by owns: 1 and 2 go to the fake link, ha goes to the guest
    // link. Its count is 2 + 1 = 3.
    CompositeRoomLink both(connections, *link);
    const ConnectionHandle ha = attach(a);
    EXPECT_EQ(both.connectionCount(), 3u);

    EXPECT_TRUE(both.send(1, block("x")));
    EXPECT_TRUE(both.send(ha, block("y")));
    EXPECT_TRUE(both.isOpen(2));
    EXPECT_TRUE(both.isOpen(ha));
    EXPECT_TRUE(both.close(2));
    EXPECT_TRUE(both.close(ha));
    drain();
    EXPECT_EQ(toConnections, (std::vector<ConnectionHandle>{1}));
    EXPECT_EQ(connections.closed, (std::vector<ConnectionHandle>{2}));
    EXPECT_EQ(handed, (std::vector<std::string>{"a:y", "a:closed"}));
    // After 2 and ha are closed, only handle 1 remains of the three.
    EXPECT_EQ(both.connectionCount(), 1u);
}
