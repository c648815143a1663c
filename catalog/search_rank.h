#pragma once
// The ranking of catalogue search results, as an FTS5 auxiliary function:
// an exact title first, then titles that start with the keywords, titles
// that hold them, artists, albums, and last the names matched through their
// pinyin (titles, artists, albums in that order). Lower is better.
#include <cstdint>
#include <string>

struct sqlite3;

namespace lirune::catalog {

inline constexpr const char* kSearchRankName = "lirune_rank";

// The full-text columns in their order: the names, then their pinyin forms.
enum SearchColumn : int { ColTitle, ColArtists, ColAlbum, ColTitlePinyin, ColArtistsPinyin, ColAlbumPinyin };

enum SearchTier : int {
    TierExactTitle,
    TierTitlePrefix,
    TierTitle,
    TierArtist,
    TierAlbum,
    TierTitlePinyin,
    TierArtistPinyin,
    TierAlbumPinyin,
};

// What the ranking needs to know of each phrase of a MATCH expression, three
// bytes each: its kind (PhraseWord, PhraseWordPrefix, PhraseText), the
// keyword it belongs to (1-based), and how many index positions the keyword
// covers in a name (capped at 255).
enum PhraseKind : char { PhraseWord = 'w', PhraseWordPrefix = 'p', PhraseText = 't' };
void appendPhraseInfo(std::string& out, PhraseKind kind, size_t keyword, size_t positions);

// Registers lirune_rank(tracks_fts, phraseInfo) on one connection.
bool registerSearchRank(sqlite3* db);

} // namespace lirune::catalog
