/*
 * Checks the channel limits that sys.ini can set. channelLimitKeys lists each key with its
 * default, and setChannelLimit parses a value into ChannelOptions. Sizes are given in MB and
 * stored as bytes, and durations are given in seconds and stored as chrono seconds. A refused
 * value leaves the options as they were. maxMessageBytes reads the message limit back in bytes.
 */
#include <gtest/gtest.h>

#include "server/core/config/channel_limits.h"

using namespace lirune;
using namespace lirune::server;
using namespace std::chrono_literals;

// Each table default, written as text into fresh options, must equal the ChannelOptions member
// default. Changing one without the other fails here.
TEST(ChannelLimits, TheDefaultsInTheTableAreTheChannelsOwn)
{
    // Writing every default into fresh options changes nothing.
    const ChannelOptions defaults;
    ChannelOptions options;
    for (const ChannelLimitKey& k : channelLimitKeys())
        ASSERT_TRUE(setChannelLimit(options, k.key, std::to_string(k.defaultValue))) << k.key;
    EXPECT_EQ(options.maxQueuedBytes, defaults.maxQueuedBytes);
    EXPECT_EQ(options.writeStallTimeout, defaults.writeStallTimeout);
    EXPECT_EQ(options.stallTimeout, defaults.stallTimeout);
    EXPECT_EQ(options.maxMessageSize, defaults.maxMessageSize);
    EXPECT_EQ(maxMessageBytes(defaults), kDefaultMaxMessageSize);
}

// The accepted range is whole numbers with spaces trimmed: no zero, sign, unit suffix, fraction,
// overflow or empty text. The queue goes up to 4096 MB and the read stall up to 3600 seconds. A
// key that is not a limit is refused.
TEST(ChannelLimits, ValuesAreWholeNumbersInTheirUnitAndRange)
{
    struct Case {
        const char* key;
        const char* value;
        bool accepted;
    } cases[] = {
        {"ConnectionQueueMB", "16", true},
        {"ConnectionQueueMB", " 16 ", true},
        {"ConnectionQueueMB", "0", false},
        {"ConnectionQueueMB", "-5", false},
        {"ConnectionQueueMB", "16MB", false},
        {"ConnectionQueueMB", "", false},
        {"ConnectionQueueMB", "4097", false},
        {"WriteStallSeconds", "5", true},
        {"WriteStallSeconds", "1.5", false},
        {"ReadStallSeconds", "3600", true},
        {"ReadStallSeconds", "3601", false},
        {"MaxMessageMB", "32", true},
        {"MaxMessageMB", "99999999999999999999", false},
        {"MusicApiBase", "16", false}, // not a limit: left to the other settings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        ChannelOptions options;
        const ChannelOptions before = options;
        EXPECT_EQ(setChannelLimit(options, c.key, c.value), c.accepted);
        // A refused value must leave all four fields as they were.
        if (!c.accepted) {
            EXPECT_EQ(options.maxQueuedBytes, before.maxQueuedBytes);
            EXPECT_EQ(options.maxMessageSize, before.maxMessageSize);
            EXPECT_EQ(options.writeStallTimeout, before.writeStallTimeout);
            EXPECT_EQ(options.stallTimeout, before.stallTimeout);
        }
    }
    // 16 MB becomes 16·1024·1024 = 16777216 bytes, and seconds become chrono durations.
    ChannelOptions options;
    setChannelLimit(options, "ConnectionQueueMB", "16");
    setChannelLimit(options, "WriteStallSeconds", "5");
    setChannelLimit(options, "ReadStallSeconds", "7");
    setChannelLimit(options, "MaxMessageMB", "32");
    EXPECT_EQ(options.maxQueuedBytes, 16u * 1024 * 1024);
    EXPECT_EQ(options.writeStallTimeout, 5s);
    EXPECT_EQ(options.stallTimeout, 7s);
    EXPECT_EQ(maxMessageBytes(options), 32u * 1024 * 1024);
}
