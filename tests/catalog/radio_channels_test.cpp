// The catalogue's radio rules and the shared channel list name the same
// channels, so the server can never offer a channel the catalogue has no
// playlist for.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/tables/radio_channel_table.h"
#include "radio_channels.h"

using namespace lirune::catalog;
using lirune::kRadioChannels;

namespace {

TEST(RadioChannelsTest, RulesAndTheSharedListNameTheSameChannels)
{
    std::set<std::string_view> listed;
    for (const auto& item : kRadioChannels) {
        if (!item.isHeading()) {
            EXPECT_TRUE(listed.insert(item.id).second) << "listed twice: " << item.id;
        }
    }

    std::set<std::string_view> ruled;
    for (std::string_view id : radioRuleIds()) {
        EXPECT_TRUE(ruled.insert(id).second) << "two rules for " << id;
        EXPECT_TRUE(listed.count(id)) << "rule for a channel not in the list: " << id;
    }
    for (std::string_view id : listed)
        EXPECT_TRUE(ruled.count(id)) << "no rule for " << id;
}

TEST(RadioChannelsTest, EveryListedChannelGetsAPlaylistWithItsListedName)
{
    std::vector<Track> tracks;
    for (int64_t id = 1; id <= 3; ++id) {
        Track t;
        t.id = id;
        t.title = "song " + std::to_string(id);
        t.artists = {"artist"};
        tracks.push_back(t);
    }
    const auto playlists = buildRadioChannels(tracks);

    size_t channels = 0;
    for (const auto& item : kRadioChannels) {
        if (item.isHeading())
            continue;
        ++channels;
        auto it = playlists.find(item.id);
        ASSERT_NE(it, playlists.end()) << item.id;
        // Even a channel no song matches plays something.
        EXPECT_FALSE(it->second.empty()) << item.id;
    }
    EXPECT_EQ(playlists.size(), channels);

    // The catalogue's list is the shared list without its headings, in order.
    const auto& list = radioChannelList();
    ASSERT_EQ(list.size(), channels);
    size_t next = 0;
    for (const auto& item : kRadioChannels) {
        if (item.isHeading())
            continue;
        EXPECT_EQ(list[next].id, item.id);
        EXPECT_EQ(list[next].name, item.text);
        ++next;
    }
}

} // namespace
