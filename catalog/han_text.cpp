#include "han_text.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <unicode/translit.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include "bigram_tokenizer.h"
#include "common/utf.h"
#include "polyphones.h"
#include "text_util.h"

namespace lirune::catalog {
namespace {

// Each name gives at most this many spellings per run start, and at most this
// many run starts, so a name full of polyphonic characters stays small.
constexpr size_t kMaxVariants = 4;
constexpr size_t kMaxStarts = 4;
// Bumped when the forms this file makes change.
constexpr const char* kFormsVersion = "1";

std::unique_ptr<icu::Transliterator> transform(const char* id)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(
        icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(t) : nullptr;
}

// A per-character cache over one ICU transform. Transliterators are not
// thread-safe, so a miss converts under the exclusive lock; hits share it.
template <typename Value> class CharCache {
public:
    template <typename Convert> const Value& get(char32_t c, Convert convert)
    {
        {
            std::shared_lock lock(m_mutex);
            if (auto it = m_values.find(c); it != m_values.end())
                return it->second;
        }
        std::unique_lock lock(m_mutex);
        if (auto it = m_values.find(c); it != m_values.end())
            return it->second;
        // Node-based map: references to values stay valid as it grows.
        return m_values.emplace(c, convert()).first->second;
    }

private:
    std::shared_mutex m_mutex;
    std::unordered_map<char32_t, Value> m_values;
};

bool mayBeHan(char32_t c)
{
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x323AF) ||
           c == 0x3007;
}

std::string toUtf8(const icu::UnicodeString& s)
{
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool hasUmlautU(const icu::UnicodeString& s)
{
    for (int32_t i = 0; i < s.length(); ++i) {
        char16_t c = s[i];
        if (c == 0x00FC || c == 0x00DC || c == 0x01D6 || c == 0x01D8 || c == 0x01DA || c == 0x01DC || c == 0x0308)
            return true;
    }
    return false;
}

std::vector<std::string> readingsFromIcu(char32_t c)
{
    static std::unique_ptr<icu::Transliterator> toLatin = transform("Han-Latin");
    static std::unique_ptr<icu::Transliterator> toAscii = transform("Latin-ASCII; Lower");
    std::vector<std::string> out;
    if (!toLatin || !toAscii)
        return out;
    icu::UnicodeString latin(static_cast<UChar32>(c));
    toLatin->transliterate(latin);
    bool umlaut = hasUmlautU(latin);
    icu::UnicodeString ascii = latin;
    toAscii->transliterate(ascii);
    std::string reading = toUtf8(ascii);
    if (reading.empty() || reading.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        return out; // a character ICU cannot read
    out.push_back(reading);
    if (umlaut) {
        // ICU's ASCII form of ü is u; keyboards type v ("lv" for 绿).
        std::string v = reading;
        v[v.find_last_of('u')] = 'v';
        out.push_back(v);
    }
    return out;
}

// The first character of a spelling (a Latin word may start with é).
std::string firstLetter(const std::string& s)
{
    size_t pos = 0;
    if (!s.empty())
        nextCodePoint(s, pos);
    return s.substr(0, pos);
}

void addUnique(std::vector<std::string>& list, std::string value)
{
    for (const auto& v : list)
        if (v == value)
            return;
    list.push_back(std::move(value));
}

// One syllable of a name: a Chinese character's readings, or a Latin word.
struct Unit {
    std::vector<std::string> spellings;
    bool runStart = false;
    bool han = false;
};

std::vector<Unit> unitsOf(std::string_view name)
{
    std::vector<Unit> units;
    bool breakBefore = true;
    bool inWord = false;
    size_t pos = 0;
    while (pos < name.size()) {
        char32_t c = foldChar(nextCodePoint(name, pos)); // folds traditional to simplified too
        if (isWordCharacter(c)) {
            if (!inWord) {
                units.push_back(Unit{{std::string()}, true, false});
                inWord = true;
            }
            appendUtf8(units.back().spellings.front(), c);
            breakBefore = false;
            continue;
        }
        inWord = false;
        const auto& readings = pinyinReadings(c);
        if (readings.empty()) {
            breakBefore = true; // punctuation and other scripts end a run
            continue;
        }
        bool start = breakBefore || units.empty() || !units.back().han;
        units.push_back(Unit{readings, start, true});
        breakBefore = false;
    }
    return units;
}

// Every spelling of units[from..] (first letters only when `initials`),
// at most kMaxVariants, the first readings first.
std::vector<std::string> spellings(const std::vector<Unit>& units, size_t from, bool initials)
{
    std::vector<std::string> out{std::string()};
    for (size_t i = from; i < units.size(); ++i) {
        std::vector<std::string> parts;
        for (const auto& s : units[i].spellings)
            addUnique(parts, initials ? firstLetter(s) : s);
        std::vector<std::string> next;
        for (const auto& prefix : out)
            for (const auto& part : parts)
                if (next.size() < kMaxVariants)
                    next.push_back(prefix + part);
        out = std::move(next);
    }
    return out;
}

} // namespace

bool isHanCharacter(char32_t c)
{
    if (!mayBeHan(c))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN;
}

char32_t simplifiedChar(char32_t c)
{
    if (!mayBeHan(c))
        return c;
    static CharCache<char32_t> cache;
    return cache.get(c, [c]() -> char32_t {
        static std::unique_ptr<icu::Transliterator> toSimplified = transform("Traditional-Simplified");
        if (!toSimplified)
            return c;
        icu::UnicodeString s(static_cast<UChar32>(c));
        toSimplified->transliterate(s);
        return s.countChar32() == 1 ? static_cast<char32_t>(s.char32At(0)) : c;
    });
}

const std::vector<std::string>& pinyinReadings(char32_t c)
{
    static const std::vector<std::string> none;
    if (!isHanCharacter(c))
        return none;
    static CharCache<std::vector<std::string>> cache;
    return cache.get(c, [c] {
        std::vector<std::string> readings = readingsFromIcu(c);
        for (std::string_view extra : commonReadings(c))
            addUnique(readings, std::string(extra));
        return readings;
    });
}

std::string pinyinForms(std::string_view name)
{
    if (scriptsOf(name) & (ScriptKana | ScriptHangul))
        return {};
    std::vector<Unit> units = unitsOf(name);
    std::vector<std::string> forms;
    size_t starts = 0;
    for (size_t i = 0; i < units.size() && starts < kMaxStarts; ++i) {
        if (!units[i].runStart)
            continue;
        bool hanFollows = false;
        for (size_t j = i; j < units.size() && !hanFollows; ++j)
            hanFollows = units[j].han;
        if (!hanFollows)
            break;
        ++starts;
        for (auto& s : spellings(units, i, false))
            addUnique(forms, std::move(s));
        if (units.size() - i > 1) // one syllable: its spelling already starts with its initial
            for (auto& s : spellings(units, i, true))
                addUnique(forms, std::move(s));
    }
    std::string out;
    for (const auto& f : forms) {
        if (!out.empty())
            out += ' ';
        out += f;
    }
    return out;
}

std::string hanTextVersion()
{
    // The library in use, which may be newer than the headers built against.
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    return std::string(text) + "/" + kFormsVersion;
}

} // namespace lirune::catalog
