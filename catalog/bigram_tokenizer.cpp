#include "bigram_tokenizer.h"

#include <sqlite3.h>

#include "text_util.h"

namespace lirune::catalog {
namespace {

struct RunChar {
    std::string folded; // UTF-8 of the folded character
    int start;
    int end;
};

using TokenFn = int (*)(void*, int, const char*, int, int, int);

// Emits the tokens of one run. Documents get every pair plus the last
// character alone; queries get only the pairs (or the single character of a
// one-character run), so a query run matches wherever it is a substring.
int emitRun(const std::vector<RunChar>& run, bool document, void* ctx, TokenFn xToken)
{
    std::string token;
    for (size_t i = 0; i < run.size(); ++i) {
        bool last = i + 1 == run.size();
        if (last && !(document || run.size() == 1))
            break;
        token = run[i].folded;
        int end = run[i].end;
        if (!last) {
            token += run[i + 1].folded;
            end = run[i + 1].end;
        }
        int rc = xToken(ctx, 0, token.data(), static_cast<int>(token.size()), run[i].start, end);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

template <typename RunFn> int forEachRun(std::string_view text, RunFn onRun)
{
    std::vector<RunChar> run;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        char32_t c = foldChar(nextCodePoint(text, pos));
        if (isSeparator(c)) {
            if (!run.empty()) {
                if (int rc = onRun(run); rc != SQLITE_OK)
                    return rc;
                run.clear();
            }
            continue;
        }
        RunChar rc{{}, static_cast<int>(start), static_cast<int>(pos)};
        appendUtf8(rc.folded, c);
        run.push_back(std::move(rc));
    }
    return run.empty() ? SQLITE_OK : onRun(run);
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
    return c;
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

bool registerBigramTokenizer(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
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

std::string matchExpression(std::string_view keywords)
{
    std::string expr;
    for (const auto& term : searchTerms(keywords)) {
        if (!expr.empty())
            expr += ' ';
        expr += '"';
        for (char c : term) {
            expr += c;
            if (c == '"')
                expr += '"';
        }
        expr += '"';
        size_t pos = 0;
        nextCodePoint(term, pos);
        if (pos == term.size()) // one character: any pair that starts with it
            expr += " *";
    }
    return expr;
}

} // namespace lirune::catalog
