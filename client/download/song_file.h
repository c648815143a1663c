#pragma once
// What a downloaded song is called and where the user is told it went.
#include <QString>

namespace lirune::client {

// "name-artists", the same for a song whichever list it was taken from:
// the artists of a playlist row and of a search row may differ in spaces
// only ("林小雨 陈大山", " 林小雨 陈大山").
QString SongFileBase(const QString& name, const QString& artists);

// The file suffix of a song from its stream's content type, else from the
// address it came from, else ".mp3": an OGG song is saved as .ogg.
QString SongFileSuffix(const QString& contentType, const QString& url);

// The message after a download into `folder`: the desktop's own words when
// the folder is on the desktop `desktop`, else the folder by its path.
QString DownloadedMessage(const QString& folder, const QString& desktop);

} // namespace lirune::client
