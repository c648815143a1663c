/*
 * Maps each radio channel of the shared channel table to at most 100 song ids. rules() gives
 * per-channel criteria, and slice applies a rule's pick mode. Every mode except Newest shuffles
 * with the channel id as seed, so a channel keeps its order across runs. When nothing is picked,
 * slice falls back to the whole library. buildRadioChannels walks radioChannelList, finds each
 * channel's rule by id and uses an empty rule when there is none. An empty rule matches every
 * track.
 */
#include "radio_channels.h"

#include <algorithm>
#include <unordered_map>

#include "common/tables/radio_channel_table.h"
#include "playlist_builder.h"
#include "track_traits.h"

namespace lirune::catalog {
namespace {

// Every channel is cut to this many songs after picking and shuffling.
constexpr size_t kChannelLength = 100;

// Only Matching uses the rule's criteria. WithLyrics, Newest and FirstOfArtist ignore genres,
// title words, years and languages.
enum class Pick { Matching, Newest, WithLyrics, FirstOfArtist };

// What slice of the library a channel plays, by channel id.
struct ChannelRule {
    // This must equal a channel id in the channel table, or the rule is never used.
    std::string_view id;
    // Criteria are alternatives: a track matches when any one criterion that is set holds.
    std::vector<std::string_view> genres = {};
    std::vector<std::string_view> titleWords = {};
    // A yearFrom of 0 turns the year range off. When it is set, yearTo is the inclusive upper
    // bound, so a rule with a range needs both.
    int yearFrom = 0;
    int yearTo = 0;
    std::vector<std::string_view> languages = {};
    Pick pick = Pick::Matching;
};

// Word lists shared by several rules below.
const std::vector<std::string_view> kDance = {"dance", "electronic", "edm", "house", "techno",
                                              "disco", "club",       "dj",  "舞曲",  "电子"};
const std::vector<std::string_view> kCalm = {"ambient", "instrumental", "new age", "piano", "classical",
                                             "轻音乐",  "纯音乐",       "钢琴",    "古典"};
const std::vector<std::string_view> kFilm = {"soundtrack", "ost", "film", "movie", "score", "影视", "电影", "原声"};
const std::vector<std::string_view> kFolk = {"folk", "country", "acoustic", "民谣", "乡村"};
const std::vector<std::string_view> kLove = {"爱", "情", "love", "heart"};

const std::vector<ChannelRule>& rules()
{
    // A rule only takes effect when its id appears in the channel list. A rule for any other id
    // builds nothing.
    static const std::vector<ChannelRule> table = {
        {.id = "public_tuijian_rege"},
        {.id = "public_tuijian_ktv", .pick = Pick::WithLyrics},
        {.id = "public_tuijian_chengmingqu", .pick = Pick::FirstOfArtist},
        {.id = "public_tuijian_wangluo", .genres = {"网络", "internet"}, .yearFrom = 2005, .yearTo = 9999},
        {.id = "public_tuijian_suibiantingting"},
        {.id = "public_tuijian_billboard", .languages = {"en"}},
        {.id = "public_tuijian_kaiche", .genres = {"rock", "dance", "electronic", "pop", "摇滚"}},
        {.id = "public_tuijian_yingshi", .genres = kFilm, .titleWords = {"主题曲", "插曲", "片尾", "片头", "theme"}},
        {.id = "public_tuijian_winter", .titleWords = {"冬", "雪", "winter", "snow", "christmas"}},
        {.id = "public_tuijian_spring", .titleWords = {"春", "花", "spring", "flower"}},
        {.id = "public_tuijian_autumn", .titleWords = {"秋", "落叶", "autumn", "fall"}},
        {.id = "public_shiguang_jingdianlaoge",
         .genres = {"oldies", "怀旧", "老歌", "经典"},
         .yearFrom = 1,
         .yearTo = 1999},
        {.id = "public_shiguang_80hou", .yearFrom = 1985, .yearTo = 2004},
        {.id = "public_shiguang_90hou", .yearFrom = 1995, .yearTo = 2014},
        {.id = "public_shiguang_xinge", .pick = Pick::Newest},
        {.id = "public_shiguang_yedian", .genres = kDance},
        {.id = "public_shiguang_70hou", .yearFrom = 1970, .yearTo = 1994},
        {.id = "public_shiguang_erge", .genres = {"children", "kids", "儿歌", "童谣"}, .titleWords = {"儿歌", "宝贝"}},
        {.id = "public_shiguang_lvxing", .genres = kFolk, .titleWords = {"旅", "路", "road", "travel"}},
        {.id = "public_fengge_liuxing", .genres = {"pop", "流行"}},
        {.id = "public_fengge_dj", .genres = kDance},
        {.id = "public_fengge_qingyinyue", .genres = kCalm},
        {.id = "public_fengge_xiaoqingxin", .genres = {"indie", "acoustic", "folk", "小清新", "独立"}},
        {.id = "public_fengge_yaogun", .genres = {"rock", "metal", "punk", "摇滚", "grunge"}},
        {.id = "public_fengge_dianyingyuansheng", .genres = kFilm},
        {.id = "public_fengge_zhongguofeng", .genres = {"中国风", "古风", "chinese traditional", "国风"}},
        {.id = "public_fengge_minyao", .genres = kFolk},
        {.id = "public_xinqing_huankuai",
         .genres = {"dance", "disco", "funk", "欢快"},
         .titleWords = {"happy", "快乐", "开心"}},
        {.id = "public_xinqing_shuhuan", .genres = kCalm},
        {.id = "public_xinqing_shanggan",
         .genres = {"blues", "ballad", "伤感"},
         .titleWords = {"泪", "伤", "cry", "tears", "sad"}},
        {.id = "public_xinqing_qingsongjiari",
         .genres = {"reggae", "jazz", "bossa", "爵士"},
         .titleWords = {"假日", "holiday", "summer", "夏"}},
        {.id = "public_xinqing_yonglanwuhou",
         .genres = {"jazz", "lounge", "r&b", "soul", "爵士"},
         .titleWords = {"午后", "afternoon"}},
        {.id = "public_xinqing_tianmi", .titleWords = {"甜", "sweet", "kiss", "爱"}},
        {.id = "public_xinqing_jimo", .titleWords = {"寂寞", "孤单", "孤独", "lonely", "alone"}},
        {.id = "public_xinqing_qingge", .titleWords = kLove},
        {.id = "public_yuzhong_huayu", .languages = {"zh", "yue"}},
        {.id = "public_yuzhong_oumei", .languages = {"en"}},
        {.id = "public_yuzhong_riyu", .languages = {"ja"}},
        {.id = "public_yuzhong_hanyu", .languages = {"ko"}},
        {.id = "public_yuzhong_yueyu", .languages = {"yue"}},
    };
    return table;
}

bool matches(const ChannelRule& r, const Track& t)
{
    // A rule with no criteria at all matches every track.
    bool any = !r.genres.empty() || !r.titleWords.empty() || r.yearFrom > 0 || !r.languages.empty();
    if (!any)
        return true;
    // Every year range here starts at 1 or later, so tracks with year 0 never meet one. Ranges may
    // overlap: a 1998 track is in both 1985–2004 and 1995–2014. An empty language list finds
    // nothing, so it adds no match.
    return (!r.genres.empty() && genreHas(t, r.genres)) || (!r.titleWords.empty() && titleHas(t, r.titleWords)) ||
           (r.yearFrom > 0 && t.year >= r.yearFrom && t.year <= r.yearTo) ||
           std::find(r.languages.begin(), r.languages.end(), t.language) != r.languages.end();
}

std::vector<int64_t> slice(const ChannelRule& r, const std::vector<Track>& tracks)
{
    std::vector<int64_t> ids;
    // The channel id doubles as the shuffle seed.
    std::string seed(r.id);
    switch (r.pick) {
    case Pick::Matching:
        for (const auto& t : tracks)
            if (matches(r, t))
                ids.push_back(t.id);
        ids = stableShuffle(std::move(ids), seed);
        break;
    case Pick::WithLyrics:
        for (const auto& t : tracks)
            if (t.hasLyrics)
                ids.push_back(t.id);
        ids = stableShuffle(std::move(ids), seed);
        break;
    case Pick::Newest: {
        std::vector<const Track*> sorted;
        for (const auto& t : tracks)
            sorted.push_back(&t);
        // Sorts by year, then added time, then id, all descending, and does not shuffle. Newest
        // release years come first, and tracks with year 0 come last.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Track* a, const Track* b) {
            return std::tie(a->year, a->added, a->id) > std::tie(b->year, b->added, b->id);
        });
        for (const auto* t : sorted)
            ids.push_back(t->id);
        break;
    }
    case Pick::FirstOfArtist: {
        std::unordered_map<std::string, const Track*> earliest;
        for (const auto& t : tracks) {
            if (t.artists.empty())
                continue;
            // Tracks are grouped by their first artist only. Tracks without an artist are skipped
            // above.
            auto& e = earliest[t.artists.front()];
            // Keeps the lowest (year, id) pair. A track with year 0 counts as earlier than any
            // dated track.
            if (!e || std::tie(t.year, t.id) < std::tie(e->year, e->id))
                e = &t;
        }
        // The unordered_map's iteration order is not fixed. The shuffle below makes the final
        // order depend only on the chosen ids.
        for (const auto& [artist, t] : earliest)
            ids.push_back(t->id);
        ids = stableShuffle(std::move(ids), seed);
        break;
    }
    }
    // An empty pick falls back to the whole library, shuffled with the same seed. An empty library
    // still gives an empty channel.
    if (ids.empty()) {
        for (const auto& t : tracks)
            ids.push_back(t.id);
        ids = stableShuffle(std::move(ids), seed);
    }
    if (ids.size() > kChannelLength)
        ids.resize(kChannelLength);
    return ids;
}

} // namespace

const std::vector<RadioChannelInfo>& radioChannelList()
{
    // Built once, on the first call, from the static table. Headings are skipped and the table's
    // order is kept.
    static const std::vector<RadioChannelInfo> list = [] {
        std::vector<RadioChannelInfo> out;
        for (const RadioChannelItem& item : kRadioChannels)
            if (!item.isHeading())
                out.push_back({item.id, item.text});
        return out;
    }();
    return list;
}

std::vector<std::string_view> radioRuleIds()
{
    std::vector<std::string_view> ids;
    for (const auto& r : rules())
        ids.push_back(r.id);
    return ids;
}

std::map<std::string, std::vector<int64_t>, std::less<>> buildRadioChannels(const std::vector<Track>& tracks)
{
    std::map<std::string, std::vector<int64_t>, std::less<>> out;
    for (const RadioChannelInfo& channel : radioChannelList()) {
        // A channel without a rule of its own plays the whole library.
        const auto& all = rules();
        // A linear search over the rules, run once per channel.
        auto rule = std::find_if(all.begin(), all.end(), [&](const ChannelRule& r) { return r.id == channel.id; });
        // A default ChannelRule has no criteria and uses Pick::Matching, so the channel plays a
        // seeded shuffle of the whole library.
        out[std::string(channel.id)] = slice(rule != all.end() ? *rule : ChannelRule{.id = channel.id}, tracks);
    }
    return out;
}

} // namespace lirune::catalog
