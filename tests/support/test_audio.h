#pragma once
// Small audio files made with ffmpeg for tests.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace lirune::test {

// Writes a stereo 44.1 kHz MP3 sine tone of `seconds` to `path`.
inline bool makeToneMp3(const QString& path, double seconds, int frequency = 440)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QString("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds), "-ac", "2", "-ar",
                       "44100", "-b:a", "96k", path});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace lirune::test
