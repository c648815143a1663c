#pragma once
// A regular expression in the JavaScript dialect and the matches of its last
// search over a stored subject. Patterns and subjects are UTF-8; positions are
// zero-based byte offsets into the subject.
//
// The engine is PCRE2 (JIT where available) with JavaScript compatibility
// options. Matching never recurses on the machine stack and runs under a
// match limit, so a hostile page or pattern ends the search instead of
// crashing or hanging the worker.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    // A copy shares the compiled pattern and keeps its own subject and matches.
    RegexMatcher(const RegexMatcher&);
    RegexMatcher& operator=(const RegexMatcher&);
    RegexMatcher(RegexMatcher&&) noexcept;
    RegexMatcher& operator=(RegexMatcher&&) noexcept;

    // Compiles `pattern` and searches `subject` (stored with the matcher).
    // `multiline`: "^" and "$" match at line breaks. `global`: all matches,
    // else the first. `quotePlaceholder`: every "#引号" in the pattern stands
    // for a double quote. True when there is at least one match; an invalid
    // pattern gives false and no matches.
    bool Search(std::string_view pattern, std::string_view subject, bool caseSensitive = false, bool multiline = true,
                bool global = true, bool quotePlaceholder = false);

    // The pattern of the last search (after placeholder expansion); empty
    // before any search.
    const std::string& Pattern() const { return m_pattern; }

    // The stored subject with the matches replaced by `replacement`, in which
    // $$, $&, $`, $', $1..$99 and $<name> have their JavaScript meaning.
    std::string Replace(std::string_view replacement) const;

    int MatchCount() const { return static_cast<int>(m_matches.size()); }

    // Match `n` (from 1); empty when there is no such match. `position`, when
    // given, receives its byte offset, or -1.
    std::string MatchText(int n, long long* position = nullptr) const;

    // Capture group `k` (from 1) of match `n` (from 1); empty when either does
    // not exist or the group took no part in the match (position -1 then).
    std::string SubMatchText(int n, int k, long long* position = nullptr) const;

    // The number of capture groups of the first match (0 without matches).
    int SubMatchCount() const;

    // Last compile error, for the caller's diagnostics; empty when the pattern
    // compiled.
    const std::string& ErrorText() const { return m_error; }

private:
    struct Compiled;
    struct Span {
        long long start = -1;
        long long end = -1;
    };
    struct Match {
        Span whole;
        std::vector<Span> groups;
    };

    std::string spanText(const Span& span) const;

    std::shared_ptr<const Compiled> m_compiled;
    std::string m_pattern;
    std::string m_subject;
    std::string m_error;
    std::vector<Match> m_matches;
};

} // namespace lirune
