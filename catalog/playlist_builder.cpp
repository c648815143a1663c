/*
 * Turns the scanned track list into the generated playlists: all songs first, then one list per
 * category, then albums, folders, artists, genres and decades. buildPlaylists sorts track pointers
 * once and groups them by each key into ordered maps. biggestFirst ranks each set of groups, and
 * every group goes to Builder::add, which assigns the id, tags categories, truncates the list and
 * fills the Playlist. Builder keeps the output vector, so playlists come out in the order add is
 * called. Category lists get a seed-fixed order from stableShuffle.
 */
#include "playlist_builder.h"

#include <algorithm>
#include <filesystem>

#include "tag_reader.h"
#include "text_util.h"
#include "track_traits.h"

namespace lirune::catalog {
namespace {

// Builder::add applies this cap after it tags categories, so the tags reflect the whole group even
// when the list keeps only its first 1000 songs.
constexpr size_t kMaxGeneratedTracks = 1000;
// Category lists are shuffled first and cut afterwards, so the seed fixes which 200 songs appear.
constexpr size_t kMaxCategoryTracks = 200;

// Display names keyed by category. buildPlaylists looks each category up with at(), so every
// category playlistCategories() returns needs an entry here, or the call throws std::out_of_range.
const std::map<std::string, std::string, std::less<>> kCategoryListNames = {
    {"华语", "华语精选"}, {"日语", "日语精选"}, {"欧美", "欧美精选"}, {"粤语", "粤语精选"},
    {"流行", "流行精选"}, {"怀旧", "怀旧金曲"}, {"工作", "工作专注"},
};

// Holds references to the caller's track vector and id function, so it must not outlive the
// buildPlaylists call that creates it.
struct Builder {
    const std::vector<Track>& tracks;
    const Library::PlaylistIdFn& playlistId;
    std::vector<Playlist> out;

    // Adds a playlist of the given tracks; `categories` empty means: every
    // category most of its songs belong to.
    void add(const std::string& key, std::string name, std::string description, std::vector<const Track*> members,
             std::vector<std::string> categories = {}, bool tagByMajority = true)
    {
        // An empty group yields no playlist at all.
        if (members.empty())
            return;
        Playlist p;
        p.id = playlistId(key);
        // An id of 0 from playlistId means this key gets no playlist, so it is dropped before
        // anything else is filled in.
        if (p.id == 0)
            return;
        p.name = std::move(name);
        p.description = std::move(description);
        p.categories = std::move(categories);
        if (tagByMajority) {
            for (const auto& c : playlistCategories()) {
                size_t n =
                    std::count_if(members.begin(), members.end(), [&](const Track* t) { return inCategory(*t, c); });
                // A category is added when at least half the members are in it. With 6 members, 3
                // matches qualify (3*2 >= 6) but 2 do not. Categories the caller already passed
                // are not added twice.
                if (n * 2 >= members.size() && n > 0 &&
                    std::find(p.categories.begin(), p.categories.end(), c) == p.categories.end())
                    p.categories.push_back(c);
            }
        }
        // Members keep the order the caller sorted them in, so the first 1000 in that order are
        // kept.
        if (members.size() > kMaxGeneratedTracks)
            members.resize(kMaxGeneratedTracks);
        for (const Track* t : members) {
            p.trackIds.push_back(t->id);
            // The scanner stores added as epoch seconds, so multiplying by 1000 gives
            // milliseconds. The newest member sets updateTime.
            p.updateTime = std::max(p.updateTime, t->added * 1000);
            // The first member in list order that has any cover source supplies the cover.
            if (p.coverTrackId == 0 && t->cover != CoverSource::None)
                p.coverTrackId = t->id;
        }
        out.push_back(std::move(p));
    }
};

std::string countLine(size_t n)
{
    return "共 " + std::to_string(n) + " 首歌曲";
}

// Orders by album, then track number, title and id. Putting id last makes the order total, so
// songs with equal tags sort the same way on every run.
bool byAlbumOrder(const Track* a, const Track* b)
{
    return std::tie(a->album, a->trackNo, a->title, a->id) < std::tie(b->album, b->trackNo, b->title, b->id);
}

// Keys live in a std::map, so groups are visited in ascending key order before they are ranked.
template <typename Key> using Groups = std::map<Key, std::vector<const Track*>>;

// Bigger groups first, then by name, so the first page shows the richest lists.
template <typename Key>
std::vector<std::pair<Key, std::vector<const Track*>>> biggestFirst(Groups<Key> groups, size_t minSize)
{
    // Groups smaller than minSize are dropped. The vectors are moved out of the by-value map.
    std::vector<std::pair<Key, std::vector<const Track*>>> out;
    for (auto& [k, v] : groups)
        if (v.size() >= minSize)
            out.emplace_back(k, std::move(v));
    // The stable sort compares sizes only, so groups of equal size keep the map's ascending key
    // order. For example, two 5-song genres "jazz" and "rock" come out with jazz first.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    return out;
}

std::string folderOf(const Track& t)
{
    // A path with no folder part gives an empty string, and buildPlaylists uses that to leave such
    // songs out of folder lists.
    return std::filesystem::path(t.path).parent_path().generic_string();
}

// The album artist tag, else the artist all songs share, else "群星".
std::string albumArtistOf(const std::vector<const Track*>& members)
{
    // members must not be empty. Every caller passes a group of at least two songs.
    const Track& first = *members.front();
    if (!first.albumArtist.empty())
        return first.albumArtist;
    std::string artist = first.artists.empty() ? std::string(kUnknownArtist) : first.artists.front();
    // Any member whose first artist differs from the first song's, or who has no artist, makes the
    // album count as mixed.
    for (const Track* t : members)
        if (t->artists.empty() || t->artists.front() != artist)
            return "群星";
    return artist;
}

} // namespace

// Each id gets a key hashed from its decimal text, with the seed's hash as the second argument.
// Sorting the (key, id) pairs orders by key and breaks equal keys by id, so the result depends on
// the set of ids and the seed, not on the input order. Duplicate ids stay duplicated.
std::vector<int64_t> stableShuffle(std::vector<int64_t> ids, std::string_view seed)
{
    uint64_t s = stableHash(seed);
    std::vector<std::pair<uint64_t, int64_t>> keyed;
    keyed.reserve(ids.size());
    for (int64_t id : ids)
        keyed.emplace_back(stableHash(std::to_string(id), s), id);
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i)
        ids[i] = keyed[i].second;
    return ids;
}

std::vector<Playlist> buildPlaylists(const std::vector<Track>& tracks, const Library::PlaylistIdFn& playlistId)
{
    Builder b{tracks, playlistId, {}};
    std::vector<const Track*> all;
    for (const auto& t : tracks)
        all.push_back(&t);
    // Artist vectors compare element by element, then album, track number, title and id. Every
    // grouped list below is filled by walking this vector, so each group starts out in this order.
    std::sort(all.begin(), all.end(), [](const Track* x, const Track* y) {
        return std::tie(x->artists, x->album, x->trackNo, x->title, x->id) <
               std::tie(y->artists, y->album, y->trackNo, y->title, y->id);
    });
    // With tagByMajority false, the all-songs list gets no categories. add still cuts it to 1000
    // songs.
    b.add("all", "全部歌曲", "本地曲库的全部歌曲\n" + countLine(all.size()), all, {}, false);

    // Maps ids back to tracks so that shuffled ids can be turned into pointers again.
    std::unordered_map<int64_t, const Track*> byId;
    for (const auto& t : tracks)
        byId[t.id] = &t;
    for (const auto& c : playlistCategories()) {
        std::vector<int64_t> ids;
        for (const auto& t : tracks)
            if (inCategory(t, c))
                ids.push_back(t.id);
        // The seed includes the category name, so each category list has its own stable order.
        ids = stableShuffle(std::move(ids), "category:" + c);
        if (ids.size() > kMaxCategoryTracks)
            ids.resize(kMaxCategoryTracks);
        std::vector<const Track*> members;
        for (int64_t id : ids)
            members.push_back(byId[id]);
        // A category list is tagged only with its own category, and majority tagging is skipped.
        b.add("category:" + c, kCategoryListNames.at(c), "本地曲库 · " + c + "\n" + countLine(members.size()), members,
              {c}, false);
    }

    // An album is its name and album artist; without an album artist tag,
    // its name and folder (a compilation's songs have different artists).
    Groups<std::pair<std::string, std::string>> albums;
    // Songs without an album tag join no album. The second part of the key is the album artist, or
    // the folder when that tag is missing.
    for (const auto* t : all)
        if (!t->album.empty())
            albums[{t->album, !t->albumArtist.empty() ? t->albumArtist : folderOf(*t)}].push_back(t);
    std::vector<std::vector<int64_t>> albumSets;
    // Only albums with at least two songs get a list.
    for (auto& [key, members] : biggestFirst(std::move(albums), 2)) {
        std::sort(members.begin(), members.end(), byAlbumOrder);
        std::vector<int64_t> ids;
        for (auto* t : members)
            ids.push_back(t->id);
        // The id set is sorted so that a folder list can later be compared with it whatever order
        // either was built in.
        std::sort(ids.begin(), ids.end());
        albumSets.push_back(ids);
        std::string artist = albumArtistOf(members);
        // The \x1f byte separates the name from the artist-or-folder part, so different pairs give
        // different keys.
        b.add("album:" + key.first + '\x1f' + key.second, key.first,
              "专辑《" + key.first + "》\n歌手：" + artist + "\n" + countLine(members.size()), members);
    }

    Groups<std::string> folders;
    for (const auto* t : all) {
        std::string dir = folderOf(*t);
        // Songs directly at the library root have an empty folder and get no folder list.
        if (!dir.empty())
            folders[dir].push_back(t);
    }
    for (auto& [dir, members] : biggestFirst(std::move(folders), 2)) {
        std::vector<int64_t> ids;
        for (auto* t : members)
            ids.push_back(t->id);
        std::sort(ids.begin(), ids.end());
        // The sets must match exactly. A folder holding one album plus one extra song still gets
        // its own list.
        if (std::find(albumSets.begin(), albumSets.end(), ids) != albumSets.end())
            continue; // the folder is exactly one album
        std::sort(members.begin(), members.end(), byAlbumOrder);
        // The list is named after the last path component only. The full folder path appears in
        // the description.
        std::string name = sanitizeUtf8(std::filesystem::path(dir).filename().string());
        b.add("folder:" + dir, name, "文件夹：" + sanitizeUtf8(dir) + "\n" + countLine(members.size()), members);
    }

    Groups<std::string> artists;
    // A song with several artists joins every artist's group. The unknown-artist placeholder gets
    // no group.
    for (const auto* t : all)
        for (const auto& a : t->artists)
            if (a != kUnknownArtist)
                artists[a].push_back(t);
    // An artist needs at least three songs to get a list.
    for (auto& [artist, members] : biggestFirst(std::move(artists), 3))
        b.add("artist:" + artist, artist + " 的歌", "歌手：" + artist + "\n" + countLine(members.size()), members);

    Groups<std::string> genres;
    for (const auto* t : all)
        if (!t->genre.empty())
            genres[t->genre].push_back(t);
    // A genre list carries its genre as a category, plus any majority tags.
    for (auto& [genre, members] : biggestFirst(std::move(genres), 2))
        b.add("genre:" + genre, genre, "风格：" + genre + "\n" + countLine(members.size()), members, {genre});

    Groups<int> decades;
    // Years of 0 or less count as unknown and are left out. A year of 1987 gives decade 1987/10*10
    // = 1980.
    for (const auto* t : all)
        if (t->year > 0)
            decades[t->year / 10 * 10].push_back(t);
    for (auto& [decade, members] : biggestFirst(std::move(decades), 2)) {
        std::string name = std::to_string(decade) + "年代";
        b.add("decade:" + std::to_string(decade), name, name + "的歌\n" + countLine(members.size()), members);
    }
    return std::move(b.out);
}

} // namespace lirune::catalog
