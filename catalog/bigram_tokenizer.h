#pragma once
// The full-text tokenizer of the catalogue index. Text is split into runs at
// spaces and punctuation, and where alphabetic words meet other text. A word
// is indexed whole and searched as a prefix ("lov" finds "Love"). Other text
// (Chinese titles have no spaces) is indexed as overlapping pairs of
// characters plus every character alone, so any substring of two or more
// characters is found as a phrase of pairs and a single character as itself.
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct fts5_api;

namespace lirune::catalog {

inline constexpr const char* kBigramTokenizerName = "lirune_bigram";

// Registers the tokenizer on one connection; every connection that reads or
// writes the index needs it.
bool registerBigramTokenizer(sqlite3* db);

// The FTS5 interface of a connection; nullptr without FTS5.
fts5_api* fts5ApiOf(sqlite3* db);

// ASCII and full-width Latin letters fold to lower case, full-width forms to
// their ASCII twins, traditional Chinese characters to simplified ones (so a
// keyword in either script finds names in both).
char32_t foldChar(char32_t c);

// Letters and digits of alphabetic scripts (Latin, Greek, Cyrillic): the
// characters of words.
bool isWordCharacter(char32_t c);

// Characters that end a run: white space, control characters, ASCII and
// common CJK punctuation.
bool isSeparator(char32_t c);

// Keywords cut into runs exactly as the tokenizer cuts text (folded).
std::vector<std::string> searchTerms(std::string_view keywords);

// The runs of a text joined by single spaces: a name and a query that are
// the same to the search have the same key, and a name that starts with a
// query has a key that starts with the query's.
std::string searchKey(std::string_view text);

// A search: the MATCH expression (every term must occur, in any column;
// empty when there is nothing to search for) and what the ranking needs to
// know of its phrases. Terms are quoted, so no keyword can inject query
// syntax.
struct SearchQuery {
    std::string match;
    std::string phraseInfo;
    std::string nameMatch; // `match` in the names alone; empty without Latin keywords
    std::string titleKey;  // searchKey() of the keywords, to find titles that are or start with them
};
SearchQuery searchQuery(std::string_view keywords);
std::string matchExpression(std::string_view keywords);

} // namespace lirune::catalog
