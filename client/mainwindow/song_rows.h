#pragma once
// The rows of the song lists 音乐列表框 and 歌单列表框: name, artists and
// album in columns 0 to 2, the song id in column 8; and the catalogue the
// client's song features talk to.
#include <QString>
#include <optional>
#include <vector>

#include "musicapi.h"

class QTreeWidget;

namespace lirune::client {

struct ClientContext;

inline constexpr int kSongIdColumn = 8;

struct SongRow {
    QString name;
    QString artists;
    QString album;
    QString id;
};

// Appends one row per song, in the given order.
void AppendSongRows(QTreeWidget* list, const std::vector<SongInfo>& songs);
// The selected row, if any.
std::optional<SongRow> SelectedSong(const QTreeWidget* list);

// The music catalogue of the server in the address box (or the configured
// one). Read on the GUI thread; the copy is safe to use on a worker.
MusicApi CatalogueApi(const ClientContext& ctx);

} // namespace lirune::client
