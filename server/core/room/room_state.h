#pragma once
// What the room keeps across a restart (room.json beside sys.ini): the
// queue, the song now playing with its position, the radio channel, the
// random-play switch, the queue rules and the songs that played lately.
#include <QString>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/room/queue_rule_settings.h"
#include "server/core/room/recent_songs.h"

namespace lirune::server {

struct RoomState {
    static constexpr int kVersion = 1;

    struct Row {
        // requester, song name, artists, id for the stream, id for the cover,
        // id for the lyrics
        std::array<QString, 6> columns;
        quint64 owner = 0; // the requester's connection when it was queued

        bool operator==(const Row&) const = default;
    };

    enum class NowKind { None, Request, Radio };
    struct Now {
        NowKind kind = NowKind::None;
        // A request: its row. A radio song: requester "系统随机", title,
        // artist, picture address, and the radio song id in column 3.
        Row row;
        double positionSeconds = 0;
        bool paused = false; // the operator had paused it

        bool operator==(const Now&) const = default;
    };

    std::vector<Row> queue;
    Now now;
    std::string radioChannel;
    bool randomPlay = false;
    // Files written before the rules were kept have neither: the rules stay
    // off and nothing played lately.
    QueueRuleSettings rules;
    std::deque<RecentSongs::Song> recent;

    bool operator==(const RoomState&) const = default;
};

namespace RoomStateFile {

// The JSON text of a state, and back; nullopt (with the reason in `error`)
// for text that is not a state this program can read.
std::string toJson(const RoomState& state);
std::optional<RoomState> fromJson(std::string_view text, QString* error = nullptr);

// Writes the file whole or not at all, and on disk before it returns
// (temporary file, fsync, rename, fsync of the folder).
bool save(const QString& path, const RoomState& state, QString* error = nullptr);

struct LoadResult {
    enum class Status {
        Missing,  // no file: start empty
        Loaded,   // `state` holds the file
        SetAside, // damaged or unreadable: renamed to `asidePath`, start empty
    };
    Status status = Status::Missing;
    RoomState state;
    QString error;     // why the file was set aside
    QString asidePath; // where it went (empty when it could not be moved)
};

// Reads the file; a damaged one is renamed aside so the next save does not
// overwrite what someone may still want to look at.
LoadResult load(const QString& path);

} // namespace RoomStateFile

} // namespace lirune::server
