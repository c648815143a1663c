// Gives JavaScript-style regular-expression search and replace on top of PCRE2, working on 8-bit
// UTF-8 code units; the width is defined first because pcre2.h needs it before inclusion. Search
// compiles the pattern, records its named groups, and collects every match, or only the first when
// not global, as byte spans into its own copy of the subject. MatchText, SubMatchText and Replace
// then read those spans, so they reflect only the latest Search. Each match runs under a context
// that bounds backtracking steps, heap and JIT stack. Copies of a matcher share one compiled
// pattern through a shared pointer.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "regex_matcher.h"

#include <map>
#include <pcre2.h>

#include "text.h"

namespace lirune {

namespace {

// Bounds one pcre2_match call; a pattern that backtracks without end stops
// the search here instead of holding the worker.
constexpr uint32_t kMatchLimit = 20'000'000;
// The JIT stack starts at 32 KiB and may grow up to this size.
constexpr PCRE2_SIZE kJitStackMax = 64 * 1024 * 1024; // reserved, used only as needed
// 256 * 1024 KiB caps the interpreter's backtracking memory at 256 MiB.
constexpr uint32_t kHeapLimitKiB = 256 * 1024;

// Owns one match context and its JIT stack for a single Search; copying is deleted so the two
// frees never run twice. If the context cannot be created, no stack is made and Search gives up.
struct MatchContext {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = nullptr;
    MatchContext()
    {
        if (!context)
            return;
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
        // Without an assigned stack, JIT matching uses PCRE2's small default one, and the
        // interpreter retry in Search covers its overflow.
        if (stack)
            pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~MatchContext()
    {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
    MatchContext(const MatchContext&) = delete;
    MatchContext& operator=(const MatchContext&) = delete;
};

// Returns the index of the next UTF-8 character start after pos by skipping continuation bytes
// (10xxxxxx). For "é!" (bytes C3 A9 21) and pos 0 it returns 2; from the last byte it returns
// s.size().
std::size_t nextCharBoundary(std::string_view s, std::size_t pos)
{
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

} // namespace

// Owns the compiled code, which is freed with it, and maps each group name to its number.
// std::less<> lets Replace look names up by string_view.
struct RegexMatcher::Compiled {
    pcre2_code* code = nullptr;
    std::map<std::string, int, std::less<>> names;
    ~Compiled() { pcre2_code_free(code); }
};

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher&) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher&) = default;
RegexMatcher::RegexMatcher(RegexMatcher&&) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&&) noexcept = default;

bool RegexMatcher::Search(std::string_view pattern, std::string_view subject, bool caseSensitive, bool multiline,
                          bool global, bool quotePlaceholder)
{
    m_pattern = quotePlaceholder ? expandQuotePlaceholder(pattern) : std::string(pattern);
    // The subject is copied so the stored spans stay valid after the caller's text is gone.
    m_subject = std::string(subject);
    m_matches.clear();
    // Earlier results are cleared before compiling, so a failed compile leaves no matches, only
    // the error text.
    m_compiled.reset();
    m_error.clear();

    // JavaScript meanings: \uXXXX and \xHH escapes, "[]" and "[^]" classes,
    // an unset back-reference matching empty, "$" only at the very end
    // without multiline; \d, \w and \b stay ASCII as in JavaScript.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    options |= multiline ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;

    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    // CR, LF or CRLF each end a line for ^, $ and dot; without a compile context PCRE2's default
    // newline applies.
    if (cc)
        pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(m_pattern.data()), m_pattern.size(), options,
                                     &errorCode, &errorOffset, cc);
    pcre2_compile_context_free(cc);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        // A message longer than the buffer is cut short.
        pcre2_get_error_message(errorCode, buffer, sizeof buffer);
        m_error = reinterpret_cast<const char*>(buffer);
        return false;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE); // falls back to the interpreter when JIT is unavailable

    auto compiled = std::make_shared<Compiled>();
    compiled->code = code;
    uint32_t nameCount = 0, entrySize = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &nameCount);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    for (uint32_t i = 0; i < nameCount; ++i) {
        PCRE2_SPTR entry = table + i * entrySize;
        // Each name-table entry holds the group number in two bytes, high byte first, followed by
        // the zero-terminated name.
        compiled->names.emplace(reinterpret_cast<const char*>(entry + 2), (entry[0] << 8) | entry[1]);
    }
    m_compiled = compiled;

    uint32_t groupCount = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    MatchContext context;
    // Without match data or a context nothing is matched, and Search returns false with m_error
    // empty.
    if (!data || !context.context) {
        pcre2_match_data_free(data);
        return false;
    }

    const auto* text = reinterpret_cast<PCRE2_SPTR>(m_subject.data());
    std::size_t pos = 0;
    // Using <= lets a match be tried at the very end: a global empty pattern on "ab" matches at 0,
    // 1 and 2.
    while (pos <= m_subject.size()) {
        int rc = pcre2_match(code, text, m_subject.size(), pos, 0, data, context.context);
        // The JIT stack is bounded; the interpreter keeps its backtracking on
        // the heap and can go deeper.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match(code, text, m_subject.size(), pos, PCRE2_NO_JIT, data, context.context);
        if (rc < 0)
            break; // no further match, or a limit was reached: keep what was found
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        Match match;
        match.whole = {static_cast<long long>(ov[0]), static_cast<long long>(ov[1])};
        for (uint32_t g = 1; g <= groupCount; ++g) {
            Span span;
            // rc is one more than the highest group set in this match. Groups at or past it, or
            // marked unset, keep the default span; for "(a)(b)?" on "a", rc is 2 and group 2 stays
            // default.
            if (static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET)
                span = {static_cast<long long>(ov[2 * g]), static_cast<long long>(ov[2 * g + 1])};
            match.groups.push_back(span);
        }
        m_matches.push_back(std::move(match));
        if (!global)
            break;
        // As in JavaScript, an empty match moves the next search one character on.
        pos = ov[1] > ov[0] ? ov[1] : nextCharBoundary(m_subject, ov[1]);
    }
    pcre2_match_data_free(data);
    return !m_matches.empty();
}

std::string RegexMatcher::spanText(const Span& span) const
{
    // A negative start, as for a group that took no part, reads as an empty text.
    if (span.start < 0)
        return {};
    return m_subject.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start));
}

// n counts matches from 1. position receives the match's byte offset, or -1 when n is out of
// range.
std::string RegexMatcher::MatchText(int n, long long* position) const
{
    if (position)
        *position = -1;
    if (n < 1 || n > MatchCount())
        return {};
    const Span& span = m_matches[static_cast<std::size_t>(n - 1)].whole;
    if (position)
        *position = span.start;
    return spanText(span);
}

std::string RegexMatcher::SubMatchText(int n, int k, long long* position) const
{
    if (position)
        *position = -1;
    if (n < 1 || n > MatchCount())
        return {};
    const Match& match = m_matches[static_cast<std::size_t>(n - 1)];
    // k counts groups from 1; out of range gives an empty text with position -1.
    if (k < 1 || k > static_cast<int>(match.groups.size()))
        return {};
    const Span& span = match.groups[static_cast<std::size_t>(k - 1)];
    if (position)
        *position = span.start;
    return spanText(span);
}

int RegexMatcher::SubMatchCount() const
{
    // Every match carries one span per capture group, so the first match gives the count; the
    // count is 0 when there are no matches.
    return m_matches.empty() ? 0 : static_cast<int>(m_matches.front().groups.size());
}

// Copies the subject with each stored match replaced, expanding $ patterns per match. Text between
// and after matches is copied unchanged, and with no matches the result is the subject itself.
std::string RegexMatcher::Replace(std::string_view replacement) const
{
    std::string out;
    std::size_t copied = 0;
    for (const Match& match : m_matches) {
        const auto start = static_cast<std::size_t>(match.whole.start);
        const auto end = static_cast<std::size_t>(match.whole.end);
        out.append(m_subject, copied, start - copied);
        copied = end;
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
            // A $ at the very end, or a $ followed by anything not handled below, is kept
            // literally.
            if (c != '$' || next == '\0') {
                out += c;
                continue;
            }
            if (next == '$') {
                out += '$';
                ++i;
            } else if (next == '&') {
                out.append(m_subject, start, end - start);
                ++i;
            } else if (next == '`') {
                // $` and $' insert the original subject before and after this match, not the
                // output built so far.
                out.append(m_subject, 0, start);
                ++i;
            } else if (next == '\'') {
                out.append(m_subject, end, std::string::npos);
                ++i;
            } else if (next >= '0' && next <= '9') {
                // Two digits when they name an existing group, else one.
                const int groups = static_cast<int>(match.groups.size());
                int one = next - '0';
                int two = (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9')
                              ? one * 10 + (replacement[i + 2] - '0')
                              : -1;
                // With 3 groups, "$12" gives group 1 then a literal "2", and "$03" gives group 3.
                // "$0" keeps the "$", and the "0" is copied on the next pass.
                if (two >= 1 && two <= groups) {
                    out += spanText(match.groups[static_cast<std::size_t>(two - 1)]);
                    i += 2;
                } else if (one >= 1 && one <= groups) {
                    out += spanText(match.groups[static_cast<std::size_t>(one - 1)]);
                    i += 1;
                } else {
                    out += c;
                }
            } else if (next == '<' && m_compiled && !m_compiled->names.empty()) {
                std::size_t close = replacement.find('>', i + 2);
                if (close == std::string_view::npos) {
                    out += c;
                    continue;
                }
                auto it = m_compiled->names.find(replacement.substr(i + 2, close - i - 2));
                // An unknown name inserts nothing but still consumes the whole $<...>.
                if (it != m_compiled->names.end())
                    out += spanText(match.groups[static_cast<std::size_t>(it->second - 1)]);
                i = close;
            } else {
                out += c;
            }
        }
    }
    // Appends the text after the last match, or the whole subject when there were none.
    out.append(m_subject, copied, std::string::npos);
    return out;
}

} // namespace lirune
