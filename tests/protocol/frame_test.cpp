/*
 * Checks the framing layer. encodeFrames wraps a body as <MsgCODE>count</MsgCODE> and cuts it into
 * pieces of at most 8192 bytes. Each piece has a 20-byte header: "EMSG", the four-character code,
 * then the total, the index and the piece length as little-endian 32-bit values. FrameReassembler
 * takes those bytes in any chunking, calls back with code, body and count once a message is whole,
 * and reports a Status when the stream breaks. Collector records every delivery from a reassembler
 * capped at 1 MiB, and frame builds pieces by hand so the expected bytes do not depend on
 * encodeFrames.
 */
#include <gtest/gtest.h>

#include "frame.h"

using namespace lirune::wire;

namespace {

struct Received {
    std::string code;
    std::string body;
    // The count the callback received, which for a whole message is the body size the wrapper
    // declared.
    size_t count;
};

struct Collector {
    // 1 << 20 is 1048576 bytes; the oversize case announces one byte more.
    FrameReassembler r{1 << 20};
    std::vector<Received> got;
    FrameReassembler::Status feed(std::string_view bytes)
    {
        return r.feed(bytes, [this](std::string_view c, std::string_view b, size_t n) {
            got.push_back({std::string(c), std::string(b), n});
        });
    }
};

// Low byte first, the order the header fields use.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// The 20 header bytes are 4 for the magic, 4 for the code and three 4-byte fields; total is the
// size of the whole wrapped message, not of this piece.
std::string frame(std::string_view code, uint32_t total, uint32_t index, std::string_view data)
{
    return "EMSG" + std::string(code) + le32(total) + le32(index) + le32(static_cast<uint32_t>(data.size())) +
           std::string(data);
}

} // namespace

TEST(Frame, LayoutMatchesTheWireFormat)
{
    // "hello" gets the 20-byte wrapper and becomes 25 bytes, small enough for a single piece with
    // index 0 and total 25.
    const std::string wire = encodeFrames("0006", "hello");
    const std::string wrapped = "<Msg0006>5</Msg0006>hello";
    EXPECT_EQ(wire, frame("0006", static_cast<uint32_t>(wrapped.size()), 0, wrapped));
}

TEST(Frame, LargeMessagesAreCutIn8192BytePieces)
{
    // The i * 31 + 7 pattern makes each piece's bytes differ, so swapped or repeated pieces would
    // be caught.
    std::string payload(20000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 31 + 7);
    const std::string wire = encodeFrames("0011", payload);
    // With a 24-byte wrapper the 20024 wrapped bytes split as 8192, 8192 and 3640, so three pieces
    // and 20084 bytes on the wire.
    const std::string wrapped = wrapperFor("0011", payload.size()) + payload;
    // Pieces: 8192, 8192, rest; each behind a 20-byte header.
    const size_t pieces = (wrapped.size() + 8191) / 8192;
    ASSERT_EQ(wire.size(), wrapped.size() + pieces * 20);
    std::string expect;
    for (size_t i = 0; i < pieces; ++i)
        expect += frame("0011", static_cast<uint32_t>(wrapped.size()), static_cast<uint32_t>(i),
                        std::string_view(wrapped).substr(i * 8192, 8192));
    EXPECT_EQ(wire, expect);

    // Fed one byte at a time, or all at once, the message comes out whole.
    for (size_t step : {size_t(1), size_t(7), size_t(8192), wire.size()}) {
        Collector c;
        for (size_t at = 0; at < wire.size(); at += step)
            ASSERT_EQ(c.feed(std::string_view(wire).substr(at, step)), FrameReassembler::Status::Ok);
        ASSERT_EQ(c.got.size(), 1u) << step;
        EXPECT_EQ(c.got[0].code, "0011");
        EXPECT_EQ(c.got[0].body, payload);
        EXPECT_EQ(c.got[0].count, payload.size());
        // After a complete message no half message may remain in the reassembler.
        EXPECT_FALSE(c.r.midMessage());
    }
}

TEST(Frame, ReassemblyRules)
{
    // w1 is a whole wrapped three-byte message, used to build the overshooting pieces below.
    const std::string w1 = wrapperFor("0006", 3) + "abc";
    const std::string big = wrapperFor("0007", 10000) + std::string(10000, 'x');
    const auto total = static_cast<uint32_t>(big.size());
    // The big message is cut by hand into index 0 and index 1, so the cases can repeat, reorder or
    // interleave the pieces.
    const std::string p0 = frame("0007", total, 0, std::string_view(big).substr(0, 8192));
    const std::string p1 = frame("0007", total, 1, std::string_view(big).substr(8192));
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> bodies;
        FrameReassembler::Status status = FrameReassembler::Status::Ok;
    } cases[] = {
        {"two messages back to back", encodeFrames("0006", "abc") + encodeFrames("0007", "de"), {"abc", "de"}},
        {"a new code abandons the unfinished message", p0 + encodeFrames("0008", "z") + p1, {"z"}},
        {"a repeated index restarts", p0 + p0 + p1, {std::string(10000, 'x')}},
        {"a skipped index restarts", p0 + frame("0007", total, 2, "q"), {}},
        {"pieces overshooting the total are dropped",
         frame("0006", static_cast<uint32_t>(w1.size()), 0, w1.substr(0, 5)) +
             frame("0006", static_cast<uint32_t>(w1.size()), 1, w1.substr(0, w1.size())) + encodeFrames("0009", "ok"),
         {"ok"}},
        {"malformed wrapper is dropped", frame("0006", 5, 0, "hello") + encodeFrames("0005", "ok"), {"ok"}},
        {"bad magic", encodeFrames("0006", "abc") + "XMSG" + std::string(40, 'a'), {"abc"},
         FrameReassembler::Status::BadMagic},
        {"announces more than the limit", frame("0006", (1 << 20) + 1, 0, "x"), {}, FrameReassembler::Status::Oversize},
        {"piece longer than its message", "EMSG0006" + le32(4) + le32(0) + le32(9) + "123456789", {},
         FrameReassembler::Status::Oversize},
        {"zero count wrapper", encodeFrames("0005", ""), {""}},
    };
    // Each case gets a fresh Collector, so no state passes between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collector col;
        EXPECT_EQ(col.feed(c.stream), c.status);
        std::vector<std::string> bodies;
        for (const auto& g : col.got)
            bodies.push_back(g.body);
        EXPECT_EQ(bodies, c.bodies);
    }
}

TEST(Frame, DropUnfinishedForgetsTheHalfMessage)
{
    // The 9000-byte body plus its 23-byte wrapper is 9023 bytes; the first piece is 8192 bytes
    // behind a 20-byte header, so 8212 bytes end exactly after it.
    const std::string wire = encodeFrames("0006", std::string(9000, 'y'));
    Collector c;
    c.feed(std::string_view(wire).substr(0, 8212));
    EXPECT_TRUE(c.r.midMessage());
    c.r.dropUnfinished();
    EXPECT_FALSE(c.r.midMessage());
    // The rest alone is a piece of index 1 with no message under way: it
    // starts a message that can never complete correctly, and nothing is delivered.
    c.feed(std::string_view(wire).substr(8212));
    EXPECT_TRUE(c.got.empty());
    c.feed(encodeFrames("0007", "next"));
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].body, "next");
}

// unwrap returns the body as a view after the closing tag, and the count from between the tags.
TEST(Frame, UnwrapRejectsMalformedWrappers)
{
    std::string_view body;
    size_t count = 0;
    EXPECT_TRUE(unwrap("<Msg0006>3</Msg0006>abc", body, count));
    EXPECT_EQ(body, "abc");
    EXPECT_EQ(count, 3u);
    // Each bad wrapper lacks a part: the whole text, the count and closing tag, the count, a
    // matching closing code, the closing slash, or the leading '<'.
    for (const char* bad : {"", "<Msg0006>", "<Msg0006></Msg0006>", "<Msg0006>3</Msg0007>abc", "<Msg0006>3<Msg0006>a",
                            "Msg0006>3</Msg0006>"})
        EXPECT_FALSE(unwrap(bad, body, count)) << bad;
}
