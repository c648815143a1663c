/*
 * Converts RoomState to and from indented JSON with nlohmann's ordered_json, which keeps keys in
 * the order they are written, and saves and loads the file. save passes the text to
 * writeFileDurably. load reads the file, parses it through fromJson, and renames a file it cannot
 * read or parse aside with a timestamp suffix. Wrong shapes are thrown by nlohmann's at() and
 * get() and by rowFrom, and fromJson catches them, so a partly read state is never returned.
 */
#include "server/core/room/room_state.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/durable_file.h"

namespace lirune::server::RoomStateFile {

namespace {

using nlohmann::ordered_json;

const char* kindName(RoomState::NowKind kind)
{
    switch (kind) {
    case RoomState::NowKind::Request:
        return "request";
    case RoomState::NowKind::Radio:
        return "radio";
    case RoomState::NowKind::None:
        break;
    }
    return "none";
}

ordered_json rowJson(const RoomState::Row& row)
{
    ordered_json columns = ordered_json::array();
    for (const QString& c : row.columns)
        columns.push_back(c.toStdString());
    // For nowPlaying, toJson adds kind, position and paused to this same object, and fromJson
    // reads them back from it.
    return ordered_json{{"owner", row.owner}, {"columns", std::move(columns)}};
}

// Reading throws nlohmann's exceptions on a wrong shape; fromJson turns them
// into an error value.
RoomState::Row rowFrom(const ordered_json& j)
{
    RoomState::Row row;
    row.owner = j.at("owner").get<quint64>();
    const ordered_json& columns = j.at("columns");
    // The count must match exactly: a row with five or seven columns is rejected. Other keys in
    // the object are ignored.
    if (!columns.is_array() || columns.size() != row.columns.size())
        throw std::runtime_error("a row needs six columns");
    for (size_t i = 0; i < row.columns.size(); ++i)
        row.columns[i] = QString::fromStdString(columns[i].get<std::string>());
    return row;
}

ordered_json rulesJson(const QueueRuleSettings& r)
{
    return ordered_json{{"noDuplicates", r.noDuplicates},
                        {"maxWaitingPerUser", r.maxWaitingPerUser},
                        {"replayCooldownMinutes", r.replayCooldownMinutes},
                        {"maxSongMinutes", r.maxSongMinutes}};
}

QueueRuleSettings rulesFrom(const ordered_json& j)
{
    QueueRuleSettings r;
    r.noDuplicates = j.at("noDuplicates").get<bool>();
    // Negative limits are clamped to zero, so -3 becomes 0; a value that is not a number still
    // throws.
    r.maxWaitingPerUser = std::max(0, j.at("maxWaitingPerUser").get<int>());
    r.replayCooldownMinutes = std::max(0, j.at("replayCooldownMinutes").get<int>());
    r.maxSongMinutes = std::max(0, j.at("maxSongMinutes").get<int>());
    return r;
}

} // namespace

std::string toJson(const RoomState& state)
{
    ordered_json queue = ordered_json::array();
    for (const RoomState::Row& row : state.queue)
        queue.push_back(rowJson(row));
    // When nothing plays, nowPlaying is null, and fromJson reads null back as None.
    ordered_json now = nullptr;
    if (state.now.kind != RoomState::NowKind::None) {
        now = rowJson(state.now.row);
        now["kind"] = kindName(state.now.kind);
        now["position"] = state.now.positionSeconds;
        now["paused"] = state.now.paused;
    }
    ordered_json recent = ordered_json::array();
    for (const RecentSongs::Song& song : state.recent)
        recent.push_back(
            {{"key", song.key.toStdString()}, {"name", song.name.toStdString()}, {"finishedAt", song.finishedAtMs}});
    const ordered_json j{{"version", RoomState::kVersion},     {"randomPlay", state.randomPlay},
                         {"radioChannel", state.radioChannel}, {"nowPlaying", std::move(now)},
                         {"queue", std::move(queue)},          {"queueRules", rulesJson(state.rules)},
                         {"recentlyPlayed", std::move(recent)}};
    // Two-space indent with a trailing newline.
    return j.dump(2) + "\n";
}

std::optional<RoomState> fromJson(std::string_view text, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<RoomState> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // With exceptions turned off, a syntax error gives a discarded value instead of throwing; it
    // and any top-level value that is not an object are rejected here.
    const ordered_json j = ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return fail(QStringLiteral("not a JSON object"));
    try {
        const int version = j.at("version").get<int>();
        // Only versions 1 to kVersion are read, so a file from a newer format is refused rather
        // than half understood.
        if (version < 1 || version > RoomState::kVersion)
            return fail(QStringLiteral("version %1 is not one this program reads").arg(version));
        RoomState state;
        state.randomPlay = j.at("randomPlay").get<bool>();
        state.radioChannel = j.at("radioChannel").get<std::string>();
        for (const ordered_json& row : j.at("queue"))
            state.queue.push_back(rowFrom(row));
        const ordered_json& now = j.at("nowPlaying");
        if (!now.is_null()) {
            const std::string kind = now.at("kind").get<std::string>();
            if (kind == "request")
                state.now.kind = RoomState::NowKind::Request;
            else if (kind == "radio")
                state.now.kind = RoomState::NowKind::Radio;
            else
                return fail(QStringLiteral("unknown song kind \"%1\"").arg(QString::fromStdString(kind)));
            state.now.row = rowFrom(now);
            // A negative position is clamped to 0.
            state.now.positionSeconds = std::max(0.0, now.at("position").get<double>());
            // Files written before the pause was kept have no such key.
            if (now.contains("paused"))
                state.now.paused = now.at("paused").get<bool>();
        }
        // Both keys are optional for older files; when they are missing, the rules keep their
        // defaults and recent stays empty.
        if (j.contains("queueRules"))
            state.rules = rulesFrom(j.at("queueRules"));
        if (j.contains("recentlyPlayed"))
            for (const ordered_json& song : j.at("recentlyPlayed"))
                state.recent.push_back({QString::fromStdString(song.at("key").get<std::string>()),
                                        QString::fromStdString(song.at("name").get<std::string>()),
                                        song.at("finishedAt").get<qint64>()});
        return state;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool save(const QString& path, const RoomState& state, QString* error)
{
    std::string why;
    if (writeFileDurably(QFile::encodeName(path).toStdString(), toJson(state), &why))
        return true;
    if (error)
        *error = QString::fromStdString(why);
    return false;
}

LoadResult load(const QString& path)
{
    LoadResult result;
    QFile file(path);
    // No file: status stays Missing with an empty error.
    if (!file.exists())
        return result;
    std::optional<RoomState> state;
    // A file that exists but will not open is set aside just like a damaged one, with Qt's error
    // string as the reason.
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
    } else {
        const QByteArray text = file.readAll();
        file.close();
        state = fromJson(std::string_view(text.constData(), static_cast<size_t>(text.size())), &result.error);
    }
    if (state) {
        result.status = LoadResult::Status::Loaded;
        result.state = std::move(*state);
        return result;
    }
    result.status = LoadResult::Status::SetAside;
    // The suffix is the local date and time down to the second. A file already there with that
    // name, from two failures in the same second, is removed first, because QFile::rename does not
    // overwrite.
    const QString aside =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::remove(aside);
    // If the rename fails, asidePath stays empty and the file stays where it was, but the status
    // is still SetAside.
    if (QFile::rename(path, aside))
        result.asidePath = aside;
    return result;
}

} // namespace lirune::server::RoomStateFile
