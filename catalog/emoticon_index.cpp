/*
 * Keeps an in-memory listing of the picture files under one folder and answers search and find
 * from it. Both public calls lock m_mutex, let refreshIfStale rebuild the listing when it is older
 * than five seconds, then scan the sorted entries in order.
 */
#include "emoticon_index.h"

#include <algorithm>

#include "text_util.h"

namespace fs = std::filesystem;

namespace lirune::catalog {
namespace {

// Age after which the next call walks the folder again; a walk also stops once kMaxPictures files
// are collected.
constexpr auto kListingLifetime = std::chrono::seconds(5);
constexpr size_t kMaxPictures = 20000;

bool isPicture(const std::string& ext)
{
    static const std::vector<std::string> known = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
    return std::find(known.begin(), known.end(), ext) != known.end();
}

} // namespace

EmoticonIndex::EmoticonIndex(fs::path dir) : m_dir(std::move(dir)) {}

// The caller must hold m_mutex. The time is stamped before walking, so a folder that fails to list
// is not walked again on every call. A walk that stops on an error keeps the entries gathered so
// far.
void EmoticonIndex::refreshIfStale()
{
    auto now = std::chrono::steady_clock::now();
    if (m_listed && now - m_listedAt < kListingLifetime)
        return;
    m_listed = true;
    m_listedAt = now;
    m_entries.clear();
    std::error_code ec;
    fs::recursive_directory_iterator it(m_dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator() && m_entries.size() < kMaxPictures; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        std::string ext = asciiLower(it->path().extension().string());
        // A size under 2 rules out a missing extension and a bare dot.
        if (ext.size() < 2 || !isPicture(ext.substr(1)))
            continue;
        std::string rel = it->path().lexically_relative(m_dir).generic_string();
        Entry e;
        // Derived only from the relative path and reduced below 10^15, so the id stays positive in
        // int64 and is the same on every listing.
        e.id = static_cast<int64_t>(stableHash(rel) % 1000000000000000ULL);
        e.name = sanitizeUtf8(it->path().stem().string());
        e.extension = ext.substr(1);
        e.file = it->path();
        // For example, "cats/Happy.png" gives "cats/happy". The sort below orders every result by
        // this text.
        e.searchText = asciiLower(sanitizeUtf8(fs::path(rel).replace_extension().generic_string()));
        m_entries.push_back(std::move(e));
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.searchText < b.searchText; });
}

std::vector<EmoticonIndex::Entry> EmoticonIndex::search(std::string_view keyword, size_t max)
{
    std::lock_guard lock(m_mutex);
    refreshIfStale();
    // An empty or all-blank keyword matches every entry; a max of 0 returns nothing.
    std::string needle = asciiLower(trim(keyword));
    std::vector<Entry> out;
    for (const auto& e : m_entries) {
        if (out.size() >= max)
            break;
        if (needle.empty() || e.searchText.find(needle) != std::string::npos)
            out.push_back(e);
    }
    return out;
}

std::optional<EmoticonIndex::Entry> EmoticonIndex::find(int64_t id)
{
    std::lock_guard lock(m_mutex);
    refreshIfStale();
    for (const auto& e : m_entries)
        if (e.id == id)
            return e;
    return std::nullopt;
}

} // namespace lirune::catalog
