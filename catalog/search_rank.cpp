/*
 * Implements the lirune_rank FTS5 ranking function and the encoder of its per-query argument.
 * appendPhraseInfo writes three bytes per MATCH phrase. rank parses those bytes once into a
 * QueryInfo kept as FTS5 auxdata. For each row, it walks the phrase instances to find each
 * keyword's best column, takes the weakest keyword's tier as the row's, and splits a plain title
 * match into prefix or exact using the title's token count. registerSearchRank must run on a
 * connection before its queries can call the function.
 */
#include "search_rank.h"

#include <algorithm>
#include <vector>

#include <sqlite3.h>

#include "bigram_tokenizer.h"

namespace lirune::catalog {
namespace {

// Keyword numbers travel in one byte as keyword+1, so appendPhraseInfo clamps them; from the 255th
// keyword on, all share the number 255.
constexpr size_t kMaxKeywords = 255;

struct PhraseInfo {
    PhraseKind kind;
    size_t keyword; // 0-based
    int positions;
};

struct KeywordHits {
    int best = TierAlbumPinyin;
    // A keyword with no instance in the row keeps this worst tier, which pulls the whole row down
    // to TierAlbumPinyin.
    bool inTitle = false;
    bool wholeWordInTitle = false;
};

struct QueryInfo {
    std::vector<PhraseInfo> phrases;
    std::vector<bool> wordKeyword; // by keyword
    int positions = 0;             // of all keywords together
    std::vector<KeywordHits> hits; // scratch for one row
};

QueryInfo* parseQueryInfo(const unsigned char* data, int size)
{
    auto* info = new QueryInfo;
    // Only whole three-byte records are read, and a trailing partial record is ignored. A
    // keyword's positions are added when it first extends wordKeyword, so later phrases of the
    // same keyword add nothing.
    for (int i = 0; i + 2 < size; i += 3) {
        PhraseInfo p{static_cast<PhraseKind>(data[i]), static_cast<size_t>(data[i + 1] - 1), data[i + 2]};
        if (info->wordKeyword.size() <= p.keyword) {
            info->wordKeyword.resize(p.keyword + 1, false);
            info->positions += p.positions;
        }
        if (p.kind == PhraseWord)
            info->wordKeyword[p.keyword] = true;
        info->phrases.push_back(p);
    }
    return info;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // The phrase information is parsed once per query, not once per row.
    auto* info = static_cast<QueryInfo*>(api->xGetAuxdata(fts, 0));
    if (!info) {
        const auto* data = argc > 0 ? static_cast<const unsigned char*>(sqlite3_value_blob(argv[0])) : nullptr;
        info = parseQueryInfo(data, data ? sqlite3_value_bytes(argv[0]) : 0);
        // Ownership of info passes to FTS5, whose destructor callback deletes it when the query's
        // auxdata is released.
        if (api->xSetAuxdata(fts, info, [](void* p) { delete static_cast<QueryInfo*>(p); }) != SQLITE_OK) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    auto& hits = info->hits;
    // The scratch vector is reused for every row; assign resets each keyword to the defaults
    // without reallocating.
    hits.assign(info->wordKeyword.size(), KeywordHits{});
    bool titleStartsWithFirst = false;
    int count = 0;
    api->xInstCount(fts, &count);
    for (int i = 0; i < count; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if (api->xInst(fts, i, &phrase, &column, &offset) != SQLITE_OK ||
            static_cast<size_t>(phrase) >= info->phrases.size())
            continue;
        const PhraseInfo& p = info->phrases[static_cast<size_t>(phrase)];
        KeywordHits& k = hits[p.keyword];
        // Columns 0..2 (title, artists, album) map to tiers 2..4, and the pinyin columns 3..5 map
        // to tiers 5..7. For example, an artist-pinyin hit (column 4) gives TierTitlePinyin + 1,
        // which is TierArtistPinyin.
        k.best = std::min(k.best, column < ColTitlePinyin ? TierTitle + column : TierTitlePinyin + column - 3);
        if (column == ColTitle) {
            k.inTitle = true;
            k.wholeWordInTitle |= p.kind == PhraseWord;
            titleStartsWithFirst |= p.keyword == 0 && offset == 0;
        }
    }
    // A row ranks by its weakest keyword: every keyword in the title beats
    // one in the title and one in the artist.
    int tier = TierExactTitle;
    bool wholeWords = true;
    for (size_t i = 0; i < hits.size(); ++i) {
        tier = std::max(tier, hits[i].best);
        wholeWords &= !info->wordKeyword[i] || hits[i].wholeWordInTitle;
    }
    if (tier == TierTitle && titleStartsWithFirst) {
        // Exact: the keywords cover every position of the title, words whole.
        int titleSize = 0;
        api->xColumnSize(fts, ColTitle, &titleSize);
        // Keywords covering 2 and 3 positions sum to 5. A 5-position title that starts with the
        // first keyword, with every word keyword matched whole, gives TierExactTitle; a 6-position
        // title gives TierTitlePrefix.
        tier = wholeWords && titleSize == info->positions ? TierExactTitle : TierTitlePrefix;
    }
    sqlite3_result_int(ctx, tier);
}

} // namespace

void appendPhraseInfo(std::string& out, PhraseKind kind, size_t keyword, size_t positions)
{
    out += static_cast<char>(kind);
    out += static_cast<char>(std::min(keyword + 1, kMaxKeywords));
    out += static_cast<char>(std::min<size_t>(positions, 255));
}

bool registerSearchRank(sqlite3* db)
{
    fts5_api* api = fts5ApiOf(db);
    // Returns false when the connection yields no FTS5 API or the function cannot be created.
    return api && api->xCreateFunction(api, kSearchRankName, nullptr, rank, nullptr) == SQLITE_OK;
}

} // namespace lirune::catalog
