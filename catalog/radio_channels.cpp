#include "radio_channels.h"

#include <algorithm>
#include <unordered_map>

#include "playlist_builder.h"
#include "track_traits.h"

namespace lirune::catalog {
namespace {

constexpr size_t kChannelLength = 100;

enum class Pick { Matching, Newest, WithLyrics, FirstOfArtist };

struct ChannelRule {
    RadioChannelInfo info;
    std::vector<std::string_view> genres = {};
    std::vector<std::string_view> titleWords = {};
    int yearFrom = 0;
    int yearTo = 0;
    std::vector<std::string_view> languages = {};
    Pick pick = Pick::Matching;
};

const std::vector<std::string_view> kDance = {"dance", "electronic", "edm", "house", "techno",
                                              "disco", "club",       "dj",  "舞曲",  "电子"};
const std::vector<std::string_view> kCalm = {"ambient", "instrumental", "new age", "piano", "classical",
                                             "轻音乐",  "纯音乐",       "钢琴",    "古典"};
const std::vector<std::string_view> kFilm = {"soundtrack", "ost", "film", "movie", "score", "影视", "电影", "原声"};
const std::vector<std::string_view> kFolk = {"folk", "country", "acoustic", "民谣", "乡村"};
const std::vector<std::string_view> kLove = {"爱", "情", "love", "heart"};

const std::vector<ChannelRule>& rules()
{
    static const std::vector<ChannelRule> table = {
        {.info = {"public_tuijian_rege", "热歌"}},
        {.info = {"public_tuijian_ktv", "KTV金曲"}, .pick = Pick::WithLyrics},
        {.info = {"public_tuijian_chengmingqu", "成名曲"}, .pick = Pick::FirstOfArtist},
        {.info = {"public_tuijian_wangluo", "网络歌曲"},
         .genres = {"网络", "internet"},
         .yearFrom = 2005,
         .yearTo = 9999},
        {.info = {"public_tuijian_suibiantingting", "随便听听"}},
        {.info = {"public_tuijian_billboard", "billboard"}, .languages = {"en"}},
        {.info = {"public_tuijian_kaiche", "开车"}, .genres = {"rock", "dance", "electronic", "pop", "摇滚"}},
        {.info = {"public_tuijian_yingshi", "影视"},
         .genres = kFilm,
         .titleWords = {"主题曲", "插曲", "片尾", "片头", "theme"}},
        {.info = {"public_tuijian_winter", "温暖冬日"}, .titleWords = {"冬", "雪", "winter", "snow", "christmas"}},
        {.info = {"public_tuijian_spring", "漫步春天"}, .titleWords = {"春", "花", "spring", "flower"}},
        {.info = {"public_tuijian_autumn", "秋日私语"}, .titleWords = {"秋", "落叶", "autumn", "fall"}},
        {.info = {"public_shiguang_jingdianlaoge", "经典老歌"},
         .genres = {"oldies", "怀旧", "老歌", "经典"},
         .yearFrom = 1,
         .yearTo = 1999},
        {.info = {"public_shiguang_80hou", "80后"}, .yearFrom = 1985, .yearTo = 2004},
        {.info = {"public_shiguang_90hou", "90后"}, .yearFrom = 1995, .yearTo = 2014},
        {.info = {"public_shiguang_xinge", "火爆新歌"}, .pick = Pick::Newest},
        {.info = {"public_shiguang_yedian", "夜店"}, .genres = kDance},
        {.info = {"public_shiguang_70hou", "70后"}, .yearFrom = 1970, .yearTo = 1994},
        {.info = {"public_shiguang_erge", "儿歌"},
         .genres = {"children", "kids", "儿歌", "童谣"},
         .titleWords = {"儿歌", "宝贝"}},
        {.info = {"public_shiguang_lvxing", "旅行"}, .genres = kFolk, .titleWords = {"旅", "路", "road", "travel"}},
        {.info = {"public_fengge_liuxing", "流行"}, .genres = {"pop", "流行"}},
        {.info = {"public_fengge_dj", "DJ舞曲"}, .genres = kDance},
        {.info = {"public_fengge_qingyinyue", "轻音乐"}, .genres = kCalm},
        {.info = {"public_fengge_xiaoqingxin", "小清新"}, .genres = {"indie", "acoustic", "folk", "小清新", "独立"}},
        {.info = {"public_fengge_yaogun", "摇滚"}, .genres = {"rock", "metal", "punk", "摇滚", "grunge"}},
        {.info = {"public_fengge_dianyingyuansheng", "电影"}, .genres = kFilm},
        {.info = {"public_fengge_zhongguofeng", "中国风"}, .genres = {"中国风", "古风", "chinese traditional", "国风"}},
        {.info = {"public_fengge_minyao", "民谣"}, .genres = kFolk},
        {.info = {"public_xinqing_huankuai", "欢快旋律"},
         .genres = {"dance", "disco", "funk", "欢快"},
         .titleWords = {"happy", "快乐", "开心"}},
        {.info = {"public_xinqing_shuhuan", "舒缓节奏"}, .genres = kCalm},
        {.info = {"public_xinqing_shanggan", "伤感"},
         .genres = {"blues", "ballad", "伤感"},
         .titleWords = {"泪", "伤", "cry", "tears", "sad"}},
        {.info = {"public_xinqing_qingsongjiari", "轻松假日"},
         .genres = {"reggae", "jazz", "bossa", "爵士"},
         .titleWords = {"假日", "holiday", "summer", "夏"}},
        {.info = {"public_xinqing_yonglanwuhou", "慵懒午后"},
         .genres = {"jazz", "lounge", "r&b", "soul", "爵士"},
         .titleWords = {"午后", "afternoon"}},
        {.info = {"public_xinqing_tianmi", "甜蜜感受"}, .titleWords = {"甜", "sweet", "kiss", "爱"}},
        {.info = {"public_xinqing_jimo", "寂寞"}, .titleWords = {"寂寞", "孤单", "孤独", "lonely", "alone"}},
        {.info = {"public_xinqing_qingge", "单身情歌"}, .titleWords = kLove},
        {.info = {"public_yuzhong_huayu", "华语"}, .languages = {"zh", "yue"}},
        {.info = {"public_yuzhong_oumei", "欧美"}, .languages = {"en"}},
        {.info = {"public_yuzhong_riyu", "日语"}, .languages = {"ja"}},
        {.info = {"public_yuzhong_hanyu", "韩语"}, .languages = {"ko"}},
        {.info = {"public_yuzhong_yueyu", "粤语"}, .languages = {"yue"}},
    };
    return table;
}

bool matches(const ChannelRule& r, const Track& t)
{
    bool any = !r.genres.empty() || !r.titleWords.empty() || r.yearFrom > 0 || !r.languages.empty();
    if (!any)
        return true;
    return (!r.genres.empty() && genreHas(t, r.genres)) || (!r.titleWords.empty() && titleHas(t, r.titleWords)) ||
           (r.yearFrom > 0 && t.year >= r.yearFrom && t.year <= r.yearTo) ||
           std::find(r.languages.begin(), r.languages.end(), t.language) != r.languages.end();
}

std::vector<int64_t> slice(const ChannelRule& r, const std::vector<Track>& tracks)
{
    std::vector<int64_t> ids;
    std::string seed(r.info.id);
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
            auto& e = earliest[t.artists.front()];
            if (!e || std::tie(t.year, t.id) < std::tie(e->year, e->id))
                e = &t;
        }
        for (const auto& [artist, t] : earliest)
            ids.push_back(t->id);
        ids = stableShuffle(std::move(ids), seed);
        break;
    }
    }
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
    static const std::vector<RadioChannelInfo> list = [] {
        std::vector<RadioChannelInfo> out;
        for (const auto& r : rules())
            out.push_back(r.info);
        return out;
    }();
    return list;
}

std::map<std::string, std::vector<int64_t>, std::less<>> buildRadioChannels(const std::vector<Track>& tracks)
{
    std::map<std::string, std::vector<int64_t>, std::less<>> out;
    for (const auto& r : rules())
        out[std::string(r.info.id)] = slice(r, tracks);
    return out;
}

} // namespace lirune::catalog
