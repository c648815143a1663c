#pragma once
// A small tagged music library made with ffmpeg for end-to-end tests: short
// tones with title, artist, album and an optional .lrc beside each file.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

namespace lirune::test {

struct TestSong {
    QString file;   // file name inside the library folder
    QString title;
    QString artist;
    QString album;
    double seconds;
    QString lrc;    // empty: no lyric file
};

inline bool makeSong(const QString& dir, const TestSong& s, int frequency)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QString("sine=frequency=%1:duration=%2").arg(frequency).arg(s.seconds), "-ac", "2", "-ar",
                       "44100", "-b:a", "64k", "-id3v2_version", "3", "-metadata", "title=" + s.title, "-metadata",
                       "artist=" + s.artist, "-metadata", "album=" + s.album, QDir(dir).filePath(s.file)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    if (!s.lrc.isEmpty()) {
        QFile f(QDir(dir).filePath(QFileInfo(s.file).completeBaseName() + ".lrc"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(s.lrc.toUtf8());
    }
    return true;
}

inline bool makeLibrary(const QString& dir, const std::vector<TestSong>& songs)
{
    QDir().mkpath(dir);
    int frequency = 300;
    for (const auto& s : songs)
        if (!makeSong(dir, s, frequency += 60))
            return false;
    return true;
}

} // namespace lirune::test
