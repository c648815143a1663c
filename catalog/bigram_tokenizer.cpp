#include "bigram_tokenizer.h"

#include <sqlite3.h>

#include "common/utf.h"
#include "han_text.h"
#include "search_rank.h"
#include "text_util.h"

namespace lirune::catalog {
namespace {

struct RunChar {
    std::string folded; // UTF-8 of the folded character
    int start;
    int end;
};

using TokenFn = int (*)(void*, int, const char*, int, int, int);

bool isWordChar(const RunChar& c)
{
    size_t pos = 0;
    return isWordCharacter(nextCodePoint(c.folded, pos));
}

// Emits the tokens of one run.
// A word (letters of an alphabet) is one token; queries match it as a prefix.
// Other text (Chinese, Japanese, ...) becomes overlapping pairs, each with its
// first character at the same position, and the last character alone. A query
// run of two or more characters is a phrase of its pairs, so it matches
// wherever it is a substring; a single character matches its own token.
int emitRun(const std::vector<RunChar>& run, bool document, void* ctx, TokenFn xToken)
{
    auto emit = [&](int flags, const std::string& token, int start, int end) {
        return xToken(ctx, flags, token.data(), static_cast<int>(token.size()), start, end);
    };
    if (isWordChar(run.front())) {
        std::string word;
        for (const auto& c : run)
            word += c.folded;
        return emit(0, word, run.front().start, run.back().end);
    }
    for (size_t i = 0; i < run.size(); ++i) {
        bool last = i + 1 == run.size();
        if (last && !document && run.size() > 1)
            break;
        int rc = last ? emit(0, run[i].folded, run[i].start, run[i].end)
                      : emit(0, run[i].folded + run[i + 1].folded, run[i].start, run[i + 1].end);
        if (rc == SQLITE_OK && document && !last)
            rc = emit(FTS5_TOKEN_COLOCATED, run[i].folded, run[i].start, run[i].end);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// Runs end at separators and where words meet other text ("Jay周" is "jay"
// and "周").
template <typename RunFn> int forEachRun(std::string_view text, RunFn onRun)
{
    std::vector<RunChar> run;
    size_t pos = 0;
    auto flush = [&]() {
        int rc = run.empty() ? SQLITE_OK : onRun(run);
        run.clear();
        return rc;
    };
    while (pos < text.size()) {
        size_t start = pos;
        char32_t c = foldChar(nextCodePoint(text, pos));
        if (isSeparator(c)) {
            if (int rc = flush(); rc != SQLITE_OK)
                return rc;
            continue;
        }
        RunChar rc{{}, static_cast<int>(start), static_cast<int>(pos)};
        appendUtf8(rc.folded, c);
        if (!run.empty() && isWordChar(run.back()) != isWordChar(rc))
            if (int r = flush(); r != SQLITE_OK)
                return r;
        run.push_back(std::move(rc));
    }
    return flush();
}

int xCreate(void*, const char**, int, Fts5Tokenizer** out)
{
    static int instance = 0; // the tokenizer keeps no state
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void xDelete(Fts5Tokenizer*) {}

int xTokenize(Fts5Tokenizer*, void* ctx, int flags, const char* text, int length, TokenFn xToken)
{
    bool document = (flags & FTS5_TOKENIZE_QUERY) == 0;
    return forEachRun(std::string_view(text, length > 0 ? static_cast<size_t>(length) : 0),
                      [&](const std::vector<RunChar>& run) { return emitRun(run, document, ctx, xToken); });
}

} // namespace

char32_t foldChar(char32_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        c = c - 0xFF01 + 0x21;
    if (c >= 'A' && c <= 'Z')
        c = c - 'A' + 'a';
    return simplifiedChar(c);
}

bool isWordCharacter(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F);
}

bool isSeparator(char32_t c)
{
    if (c <= 0x20 || c == 0x7F || c == 0xA0 || c == 0xFEFF || (c >= 0x2000 && c <= 0x200B))
        return true;
    if (c < 0x80)
        return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    switch (c) {
    case 0x00B7:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026:
    case 0x3000:
    case 0x3001:
    case 0x3002:
    case 0x300A:
    case 0x300B:
    case 0x300C:
    case 0x300D:
    case 0x300E:
    case 0x300F:
    case 0x3010:
    case 0x3011:
    case 0x30FB:
        return true;
    default:
        return false;
    }
}

fts5_api* fts5ApiOf(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

bool registerBigramTokenizer(sqlite3* db)
{
    fts5_api* api = fts5ApiOf(db);
    if (!api)
        return false;
    static fts5_tokenizer tokenizer{xCreate, xDelete, xTokenize};
    return api->xCreateTokenizer(api, kBigramTokenizerName, nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

std::vector<std::string> searchTerms(std::string_view keywords)
{
    std::vector<std::string> terms;
    forEachRun(keywords, [&](const std::vector<RunChar>& run) {
        std::string term;
        for (const auto& c : run)
            term += c.folded;
        terms.push_back(std::move(term));
        return SQLITE_OK;
    });
    return terms;
}

namespace {

// The runs joined by single spaces: the one way a title's key and a query's
// key are made, so that the two always compare.
std::string keyOf(const std::vector<std::string>& terms)
{
    std::string key;
    for (const auto& term : terms)
        key += (key.empty() ? "" : " ") + term;
    return key;
}

} // namespace

std::string searchKey(std::string_view text)
{
    return keyOf(searchTerms(text));
}

SearchQuery searchQuery(std::string_view keywords)
{
    SearchQuery query;
    auto quoted = [](const std::string& term) {
        std::string out = "\"";
        for (char c : term) {
            out += c;
            if (c == '"')
                out += '"';
        }
        return out + '"';
    };
    size_t keyword = 0;
    bool latin = false;
    const std::vector<std::string> terms = searchTerms(keywords);
    query.titleKey = keyOf(terms);
    for (const auto& term : terms) {
        if (!query.match.empty())
            query.match += " AND ";
        size_t pos = 0;
        if (isWordCharacter(nextCodePoint(term, pos))) {
            // A word matches as the start of a word; the whole word is asked
            // for too, so that the ranking can tell an exact title.
            query.match += "(" + quoted(term) + " OR " + quoted(term) + " *)";
            latin = true;
            appendPhraseInfo(query.phraseInfo, PhraseWord, keyword, 1);
            appendPhraseInfo(query.phraseInfo, PhraseWordPrefix, keyword, 1);
        } else {
            size_t characters = 0;
            for (pos = 0; pos < term.size(); ++characters)
                nextCodePoint(term, pos);
            query.match += quoted(term);
            appendPhraseInfo(query.phraseInfo, PhraseText, keyword, characters);
        }
        ++keyword;
    }
    if (latin)
        query.nameMatch = "{title artists album} : (" + query.match + ")";
    return query;
}

std::string matchExpression(std::string_view keywords)
{
    return searchQuery(keywords).match;
}

} // namespace lirune::catalog
