/*
 * Parses GBK bytes, converted to UTF-8, into ordered sections of key/value pairs, and writes them
 * back as CR LF lines converted to GBK. Only section headers and key=value lines are kept; blank
 * lines and lines starting with ';' or '#' are skipped. Lookups scan linearly with exact,
 * case-sensitive names, and setValue replaces a key in place or appends it, adding the section at
 * the end when absent.
 */
#include "ini_file.h"

#include <fstream>
#include <sstream>

#include "durable_file.h"
#include "gbk.h"

namespace lirune {
namespace {

std::string trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    // Cuts spaces, tabs, CR and LF from both ends: "  a = b " gives "a = b"; an all-blank line
    // gives the empty text.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

} // namespace

IniFile IniFile::fromBytes(const std::string& gbk)
{
    IniFile ini;
    // Set even for empty bytes; only load's open failure leaves it false.
    ini.m_exists = true;
    std::string text = gbkToUtf8(gbk);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::istringstream in(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // A repeated section header reopens the earlier section instead of adding a second one.
        if (line.front() == '[' && line.back() == ']') {
            const std::string name = trim(line.substr(1, line.size() - 2));
            current = ini.find(name);
            if (!current) {
                ini.m_sections.push_back({name, {}});
                current = &ini.m_sections.back();
            }
            continue;
        }
        const size_t eq = line.find('=');
        // Lines before the first section header, or without '=', are dropped.
        if (!current || eq == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, eq));
        // Split at the first '=': "a=b=c" gives key "a" and value "b=c".
        const std::string val = trim(line.substr(eq + 1));
        // A repeated key keeps its first position and takes the later value.
        bool replaced = false;
        for (auto& [k, v] : current->entries)
            if (k == key) {
                v = val;
                replaced = true;
                break;
            }
        if (!replaced)
            current->entries.emplace_back(key, val);
    }
    return ini;
}

IniFile IniFile::load(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty document with exists() false.
    if (!f)
        return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return fromBytes(ss.str());
}

IniFile::Section* IniFile::find(const std::string& name)
{
    for (auto& s : m_sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const std::string& name) const
{
    // Reuses the non-const search, which only reads.
    return const_cast<IniFile*>(this)->find(name);
}

std::vector<std::string> IniFile::sectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const Section& s : m_sections)
        names.push_back(s.name);
    return names;
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const
{
    if (const Section* s = find(section))
        for (const auto& [k, v] : s->entries)
            if (k == key)
                return v;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(const std::string& section) const
{
    const Section* s = find(section);
    return s ? s->entries : std::vector<std::pair<std::string, std::string>>();
}

std::string IniFile::text(const std::string& section, const std::string& key) const
{
    return value(section, key).value_or(std::string());
}

void IniFile::setValue(const std::string& section, const std::string& key, const std::string& value)
{
    Section* s = find(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    // A value is one line; line breaks would split it into a bogus key.
    std::string v = value;
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    for (auto& [k, old] : s->entries)
        if (k == key) {
            old = v;
            return;
        }
    s->entries.emplace_back(key, v);
}

std::string IniFile::toBytes() const
{
    std::string out;
    for (const auto& s : m_sections) {
        out += "[" + s.name + "]\r\n";
        for (const auto& [k, v] : s.entries)
            out += k + "=" + v + "\r\n";
    }
    return utf8ToGbk(out);
}

bool IniFile::save(const std::string& path) const
{
    // Returns whatever writeFileDurably reports for the bytes of toBytes().
    return writeFileDurably(path, toBytes());
}

} // namespace lirune
