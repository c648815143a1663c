#pragma once
// What kind of song a track is: its language, and whether it fits a playlist
// category or a radio channel.
#include <string>
#include <string_view>
#include <vector>

#include "track.h"

namespace lirune::catalog {

// From the language tag when there is one (ISO 639 codes or names), else from
// a Cantonese genre, else from the scripts of title, artists and album.
std::string detectLanguage(const Track& track, const std::vector<std::string>& languageTags);

// Lower-case keywords looked for in the genre / the title.
bool genreHas(const Track& track, const std::vector<std::string_view>& keywords);
bool titleHas(const Track& track, const std::vector<std::string_view>& keywords);

// The playlist categories clients browse by.
inline const std::vector<std::string>& playlistCategories()
{
    static const std::vector<std::string> categories = {"华语", "日语", "欧美", "粤语", "流行", "怀旧", "工作"};
    return categories;
}
inline constexpr std::string_view kAllCategory = "全部";

bool inCategory(const Track& track, std::string_view category);

} // namespace lirune::catalog
