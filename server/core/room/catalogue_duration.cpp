/*
 * Accepts only short all-digit song ids. For such an id it asks the music API for the song's
 * details and reads its length in milliseconds, blocking on the HTTP call.
 */
#include "server/core/room/catalogue_duration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "common/http.h"
#include "common/musicapi.h"

namespace lirune::server {

bool isCatalogueSongId(const QString& songId)
{
    // Between 1 and 24 characters, every one an ASCII digit.
    return !songId.isEmpty() && songId.size() <= 24 &&
           std::all_of(songId.begin(), songId.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<qint64> catalogueDurationMs(const std::string& musicApiBase, const QString& songId)
{
    if (!isCatalogueSongId(songId))
        return std::nullopt;
    const MusicApi api(musicApiBase);
    const QJsonObject song =
        QJsonDocument::fromJson(QByteArray::fromStdString(HttpGetText(api.songDetailUrl(songId.toStdString()))))
            .object()
            .value("songs")
            .toArray()
            .first()
            .toObject();
    // A missing or non-integer dt reads as -1, and 0 counts as unknown too, so both give nullopt.
    const qint64 ms = song.value("dt").toInteger(-1);
    if (ms <= 0)
        return std::nullopt;
    return ms;
}

} // namespace lirune::server
