/*
 * Works out what kind of song a track is. detectLanguage tries the explicit language tags first,
 * then a Cantonese genre, then the scripts found in the title, album and artist names. inCategory
 * turns each playlist category name into a test on that language code, on the year, or on genre
 * keywords. Genre and title text are lowered with asciiLower before the keyword search, so the
 * keyword lists are written in lower case.
 */
#include "track_traits.h"

#include "text_util.h"

namespace lirune::catalog {
namespace {

const std::vector<std::string_view> kCantoneseGenres = {"粤语", "cantonese", "cantopop", "廣東", "广东"};
const std::vector<std::string_view> kPopGenres = {"pop", "流行"};
const std::vector<std::string_view> kOldGenres = {"oldies", "怀旧", "懷舊", "老歌", "经典"};
const std::vector<std::string_view> kWorkGenres = {"instrumental", "classical", "ambient", "jazz",       "lo-fi",
                                                   "lofi",         "new age",   "piano",   "soundtrack", "轻音乐",
                                                   "纯音乐",       "古典",      "爵士",    "钢琴",       "氛围"};

// Trims and lowers the tag, then compares the whole string with each name list in table order and
// returns the first match. So " EN" gives "en", but "en-US" becomes "en-us", matches no entry and
// gives "".
std::string languageFromTag(const std::string& tag)
{
    std::string t = asciiLower(trim(tag));
    // Every Latin-script language listed here maps to "en", the same code the script fallback in
    // detectLanguage gives to Latin text.
    static const std::vector<std::pair<std::vector<std::string_view>, const char*>> table = {
        {{"yue", "can", "cantonese", "粤语", "粵語"}, "yue"},
        {{"chi", "zho", "zh", "cmn", "chinese", "mandarin", "中文", "国语", "國語", "华语", "普通话"}, "zh"},
        {{"jpn", "ja", "japanese", "日语", "日語"}, "ja"},
        {{"kor", "ko", "korean", "韩语", "韓語"}, "ko"},
        {{"eng", "en",  "english", "fre", "fra", "fr",     "ger",    "deu",     "de",      "spa",
          "es",  "ita", "it",      "por", "pt",  "french", "german", "spanish", "italian", "英语"},
         "en"},
    };
    for (const auto& [names, code] : table)
        for (auto n : names)
            if (t == n)
                return code;
    return {};
}

} // namespace

std::string detectLanguage(const Track& track, const std::vector<std::string>& languageTags)
{
    // The first tag that names a known language wins; tags that match nothing are skipped, not
    // treated as errors.
    for (const auto& tag : languageTags)
        if (auto code = languageFromTag(tag); !code.empty())
            return code;
    if (genreHas(track, kCantoneseGenres))
        return "yue";
    std::string text = track.title + ' ' + track.album;
    for (const auto& a : track.artists)
        text += ' ' + a;
    unsigned scripts = scriptsOf(text);
    // Kana is tested before Han, so a title that mixes kanji and kana counts as "ja" rather than
    // "zh". Latin is tested last, so "Love 愛してる" gives "ja" even though it has Latin letters.
    if (scripts & ScriptKana)
        return "ja";
    if (scripts & ScriptHangul)
        return "ko";
    if (scripts & ScriptHan)
        return "zh";
    if (scripts & ScriptLatin)
        return "en";
    return {};
}

bool genreHas(const Track& track, const std::vector<std::string_view>& keywords)
{
    // An empty genre returns false at once, without lowering it.
    return !track.genre.empty() && containsAny(asciiLower(track.genre), keywords);
}

bool titleHas(const Track& track, const std::vector<std::string_view>& keywords)
{
    return containsAny(asciiLower(track.title), keywords);
}

bool inCategory(const Track& t, std::string_view category)
{
    if (category == kAllCategory)
        return true;
    // Tracks with "yue" count here as well, so a Cantonese song shows under both 华语 and 粤语.
    if (category == "华语")
        return t.language == "zh" || t.language == "yue";
    if (category == "日语")
        return t.language == "ja";
    if (category == "欧美")
        return t.language == "en";
    if (category == "粤语")
        return t.language == "yue";
    if (category == "流行")
        return genreHas(t, kPopGenres);
    // A year of 0 means the year is unknown, so it does not count as old; such a track gets in
    // only through a genre keyword.
    if (category == "怀旧")
        return (t.year > 0 && t.year < 2000) || genreHas(t, kOldGenres);
    if (category == "工作")
        return genreHas(t, kWorkGenres);
    // Any category name not listed here, including one with a typing mistake, matches no track.
    return false;
}

} // namespace lirune::catalog
