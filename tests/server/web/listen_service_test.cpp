/*
 * Checks byteRange against a 1000-byte file. A single satisfiable bytes range gives a half-open
 * [first, end) range marked partial. A range that cannot be served gives nullopt. A header that is
 * empty, that names several ranges or another unit, or that cannot be parsed gives the whole file,
 * not marked partial.
 */
#include <gtest/gtest.h>

#include "server/web/listen_service.h"

using namespace lirune::server;

namespace {

TEST(ByteRangeTest, RangesOfAThousandBytes)
{
    struct Case {
        const char* header;
        std::optional<ByteRange> expected;
    };
    // Ends are exclusive: 100-199 becomes end 200. A suffix of 100 starts at 1000 - 100 = 900, and
    // a suffix longer than the file starts at 0.
    const Case cases[] = {
        {"", ByteRange{0, 1000, false}},
        {"bytes=0-", ByteRange{0, 1000, true}},
        {"bytes=100-199", ByteRange{100, 200, true}},
        {"bytes=900-5000", ByteRange{900, 1000, true}}, // cut at the end
        {"bytes=999-999", ByteRange{999, 1000, true}},
        {"bytes=-100", ByteRange{900, 1000, true}},     // the last hundred
        {"bytes=-5000", ByteRange{0, 1000, true}},
        {"bytes=1000-", std::nullopt},                  // past the end: 416
        {"bytes=200-100", std::nullopt},
        {"bytes=-0", std::nullopt},
        {"bytes=0-1,5-9", ByteRange{0, 1000, false}},  // several: the whole file
        {"items=0-9", ByteRange{0, 1000, false}},
        {"bytes=x-9", ByteRange{0, 1000, false}},
        {"bytes=99999999999999999999-", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::optional<ByteRange> got = byteRange(c.header, 1000);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->first, c.expected->first);
            EXPECT_EQ(got->end, c.expected->end);
            EXPECT_EQ(got->partial, c.expected->partial);
        }
    }
    // With size zero, even "bytes=0-" cannot be served.
    EXPECT_FALSE(byteRange("bytes=0-", 0).has_value()); // an empty file has no first byte
}

} // namespace
