#include "polyphones.h"

#include <unordered_map>

namespace lirune::catalog {

// Characters of several readings whose other reading is frequent in song
// titles, artist and album names: 长大/长城, 快乐/音乐, 重庆/重来, 行走/银行,
// 还有/还给, 受不了, 曾经, 朝阳. Readings as in the common dictionaries of
// Mandarin, tones dropped. Kept short on purpose: each reading adds index
// entries for every name that holds the character.
const std::vector<std::string_view>& commonReadings(char32_t c)
{
    static const std::unordered_map<char32_t, std::vector<std::string_view>> table = {
        {U'长', {"chang", "zhang"}},      {U'乐', {"le", "yue"}},    {U'重', {"zhong", "chong"}},
        {U'行', {"xing", "hang"}},        {U'还', {"hai", "huan"}},  {U'都', {"dou", "du"}},
        {U'了', {"le", "liao"}},          {U'朝', {"chao", "zhao"}}, {U'传', {"chuan", "zhuan"}},
        {U'调', {"diao", "tiao"}},        {U'角', {"jiao", "jue"}},  {U'弹', {"tan", "dan"}},
        {U'藏', {"cang", "zang"}},        {U'没', {"mei", "mo"}},    {U'落', {"luo", "la"}},
        {U'觉', {"jue", "jiao"}},         {U'单', {"dan", "shan"}},  {U'得', {"de", "dei"}},
        {U'着', {"zhe", "zhao", "zhuo"}}, {U'便', {"bian", "pian"}}, {U'地', {"di", "de"}},
        {U'曾', {"ceng", "zeng"}},        {U'和', {"he", "huo"}},    {U'血', {"xue", "xie"}},
        {U'似', {"si", "shi"}},           {U'露', {"lu", "lou"}},    {U'降', {"jiang", "xiang"}},
        {U'大', {"da", "dai"}},
    };
    static const std::vector<std::string_view> none;
    auto it = table.find(c);
    return it == table.end() ? none : it->second;
}

} // namespace lirune::catalog
