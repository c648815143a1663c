#pragma once
// The real catalogue service over a small generated library, on an
// ephemeral loopback port, with the catalogue id of every song.
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog_service.h"
#include "common/musicapi.h"
#include "test_library.h"

namespace lirune::test {

struct TestCatalog {
    QTemporaryDir dir;
    catalog::CatalogService service;
    std::string api;                        // base address
    std::map<std::string, std::string> ids; // title -> catalogue id
    std::string error;

    bool start(const std::vector<TestSong>& songs)
    {
        if (!makeLibrary(dir.filePath("music"), songs)) {
            error = "the library could not be made";
            return false;
        }
        catalog::CatalogConfig cfg;
        cfg.musicDir = dir.filePath("music").toStdString();
        cfg.dbPath = dir.filePath("index.db").toStdString();
        cfg.port = 0;
        cfg.bindAddress = "127.0.0.1";
        if (!service.start(cfg)) {
            error = service.lastError();
            return false;
        }
        api = "http://127.0.0.1:" + std::to_string(service.port());
        MusicApi music(api);
        for (const auto& s : songs) {
            auto found = music.SearchSongs(s.title.toStdString(), 0);
            if (found.empty()) {
                error = "not found: " + s.title.toStdString();
                return false;
            }
            ids[s.title.toStdString()] = found[0].id;
        }
        return true;
    }
};

} // namespace lirune::test
