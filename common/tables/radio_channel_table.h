#pragma once
// The radio channel list in display order: five headings, each followed by
// its channels. The server lists and selects from it; the catalogue serves a
// playlist for every channel id in it.
#include <array>
#include <string_view>

namespace lirune {

struct RadioChannelItem {
    const char* text; // as listed
    const char* id;   // empty for a heading

    constexpr bool isHeading() const { return !*id; }
};

inline constexpr std::array<RadioChannelItem, 45> kRadioChannels = {{
    {"-推荐频道-", ""},
    {"热歌", "public_tuijian_rege"},
    {"KTV金曲", "public_tuijian_ktv"},
    {"成名曲", "public_tuijian_chengmingqu"},
    {"网络歌曲", "public_tuijian_wangluo"},
    {"随便听听", "public_tuijian_suibiantingting"},
    {"billboard", "public_tuijian_billboard"},
    {"开车", "public_tuijian_kaiche"},
    {"影视", "public_tuijian_yingshi"},
    {"温暖冬日", "public_tuijian_winter"},
    {"漫步春天", "public_tuijian_spring"},
    {"秋日私语", "public_tuijian_autumn"},
    {"-时光频道-", ""},
    {"经典老歌", "public_shiguang_jingdianlaoge"},
    {"80后", "public_shiguang_80hou"},
    {"90后", "public_shiguang_90hou"},
    {"火爆新歌", "public_shiguang_xinge"},
    {"夜店", "public_shiguang_yedian"},
    {"70后", "public_shiguang_70hou"},
    {"儿歌", "public_shiguang_erge"},
    {"旅行", "public_shiguang_lvxing"},
    {"-风格频道-", ""},
    {"流行", "public_fengge_liuxing"},
    {"DJ舞曲", "public_fengge_dj"},
    {"轻音乐", "public_fengge_qingyinyue"},
    {"小清新", "public_fengge_xiaoqingxin"},
    {"摇滚", "public_fengge_yaogun"},
    {"电影", "public_fengge_dianyingyuansheng"},
    {"中国风", "public_fengge_zhongguofeng"},
    {"民谣", "public_fengge_minyao"},
    {"-心情频道-", ""},
    {"欢快旋律", "public_xinqing_huankuai"},
    {"舒缓节奏", "public_xinqing_shuhuan"},
    {"伤感", "public_xinqing_shanggan"},
    {"轻松假日", "public_xinqing_qingsongjiari"},
    {"慵懒午后", "public_xinqing_yonglanwuhou"},
    {"甜蜜感受", "public_xinqing_tianmi"},
    {"寂寞", "public_xinqing_jimo"},
    {"单身情歌", "public_xinqing_qingge"},
    {"-语种频道-", ""},
    {"华语", "public_yuzhong_huayu"},
    {"欧美", "public_yuzhong_oumei"},
    {"日语", "public_yuzhong_riyu"},
    {"韩语", "public_yuzhong_hanyu"},
    {"粤语", "public_yuzhong_yueyu"},
}};

// The channel after start-up.
inline constexpr std::string_view kDefaultRadioChannel = "public_tuijian_rege";

// The position of a channel id in the list; -1 for an unknown id (headings
// have none).
constexpr int radioChannelPosition(std::string_view id)
{
    if (id.empty())
        return -1;
    for (std::size_t i = 0; i < kRadioChannels.size(); ++i)
        if (kRadioChannels[i].id == id)
            return static_cast<int>(i);
    return -1;
}

static_assert(radioChannelPosition(kDefaultRadioChannel) > 0);

} // namespace lirune
