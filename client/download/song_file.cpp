/*
 * Maps a song's stream content type, or failing that its address path, to a file suffix through
 * the single kKinds table; it also builds the name's base and the message shown after saving.
 */
#include "song_file.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace lirune::client {

namespace {

struct Kind {
    const char* suffix;
    std::initializer_list<const char*> mediaTypes;
};

// The audio the catalogue and the music services serve.
const Kind kKinds[] = {
    {".mp3", {"audio/mpeg", "audio/mp3", "audio/mpeg3", "audio/x-mpeg", "audio/x-mp3"}},
    {".ogg", {"audio/ogg", "application/ogg", "audio/vorbis", "audio/x-vorbis+ogg"}},
    {".opus", {"audio/opus"}},
    {".flac", {"audio/flac", "audio/x-flac"}},
    {".m4a", {"audio/mp4", "audio/m4a", "audio/x-m4a", "audio/aac-mp4"}},
    {".aac", {"audio/aac", "audio/x-aac", "audio/aacp"}},
    {".wav", {"audio/wav", "audio/x-wav", "audio/wave", "audio/vnd.wave"}},
    {".wma", {"audio/x-ms-wma"}},
};

} // namespace

QString SongFileBase(const QString& name, const QString& artists)
{
    return name.simplified() + QLatin1Char('-') + artists.simplified();
}

QString SongFileSuffix(const QString& contentType, const QString& url)
{
    // The comparison is exact after trimming and lowering, so a type with parameters such as
    // "audio/mpeg; charset=x" matches no entry and falls through to the address.
    const QString type = contentType.trimmed().toLower();
    for (const Kind& kind : kKinds)
        for (const char* mediaType : kind.mediaTypes)
            if (type == QLatin1String(mediaType))
                return QString::fromLatin1(kind.suffix);
    // A generic type (application/octet-stream) or none: the address's own
    // suffix, when it is one of the songs'.
    const QString path = QUrl(url).path().toLower();
    // QUrl's path leaves out the query and fragment, so ".../a.FLAC?x=1" gives ".flac".
    for (const Kind& kind : kKinds)
        if (path.endsWith(QLatin1String(kind.suffix)))
            return QString::fromLatin1(kind.suffix);
    // ".oga" is not in the table but names Ogg audio, so it maps to ".ogg".
    if (path.endsWith(QLatin1String(".oga")))
        return QStringLiteral(".ogg");
    // Used for no type match and no known address suffix, including an empty content type and an
    // empty url.
    return QStringLiteral(".mp3");
}

QString DownloadedMessage(const QString& folder, const QString& desktop)
{
    // This compares the folder's parent with the desktop, so a folder directly on the desktop,
    // like the default "下载的歌曲", gets the desktop message.
    if (!desktop.isEmpty() && QFileInfo(folder).absolutePath() == QDir(desktop).absolutePath())
        return QStringLiteral("歌曲下载完毕，在您的桌面上！");
    return QStringLiteral("歌曲下载完毕，在文件夹“%1”中！").arg(QDir::toNativeSeparators(folder));
}

} // namespace lirune::client
