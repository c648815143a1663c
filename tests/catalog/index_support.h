#pragma once
// A small index in a temporary folder, filled with named tracks, for the
// search tests.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bigram_tokenizer.h"
#include "catalog_db.h"
#include "catalog_support.h"

namespace lirune::test {

inline catalog::Track makeTrack(std::string path, std::string title, std::vector<std::string> artists,
                                std::string album)
{
    catalog::Track t;
    t.path = std::move(path);
    t.title = std::move(title);
    t.artists = std::move(artists);
    t.album = std::move(album);
    t.durationMs = 1000;
    return t;
}

class SmallIndex : public ::testing::Test {
protected:
    // Opens a new index and saves `tracks` in it; their ids by title in `ids`.
    void fill(const std::vector<catalog::Track>& tracks)
    {
        std::string error;
        db = catalog::CatalogDb::open((dir.path() / "index.sqlite").string(), error);
        ASSERT_TRUE(db) << error;
        db->beginWrite();
        for (const auto& t : tracks)
            ids[t.title] = db->saveTrack(t);
        db->commitWrite();
    }

    // The titles a search finds (at most 100), in no order.
    std::set<std::string> titlesFor(const std::string& keywords)
    {
        std::set<std::string> out;
        for (int64_t id : db->search(catalog::searchQuery(keywords), 100, 0))
            for (const auto& [title, tid] : ids)
                if (tid == id)
                    out.insert(title);
        return out;
    }

    TempDir dir;
    std::unique_ptr<catalog::CatalogDb> db;
    std::map<std::string, int64_t> ids;
};

} // namespace lirune::test
