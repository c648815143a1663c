#pragma once
// An INI file in the wire's text (GB18030, so GBK's bytes for every character
// GBK has): sections of key=value lines. Values go in and out as UTF-8.
// Saving keeps every section and key it does not touch, and replaces the file
// atomically.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lirune {

class IniFile {
public:
    // Reads `path`; a missing file gives an empty document (exists() false).
    static IniFile load(const std::string& path);

    bool exists() const { return m_exists; }

    // The value of a key; nullopt when the section or key is absent.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // The value, or the empty text when absent (the reading rule of our files).
    std::string text(const std::string& section, const std::string& key) const;
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    // Every key of a section, in file order.
    std::vector<std::pair<std::string, std::string>> entries(const std::string& section) const;
    // The names of every section, in file order.
    std::vector<std::string> sectionNames() const;

    // Writes to a temporary file beside `path` and renames it over `path`.
    bool save(const std::string& path) const;

    // The document as the bytes save() writes.
    std::string toBytes() const;
    static IniFile fromBytes(const std::string& gbk);

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries; // UTF-8
    };
    Section* find(const std::string& name);
    const Section* find(const std::string& name) const;

    std::vector<Section> m_sections;
    bool m_exists = false;
};

} // namespace lirune
