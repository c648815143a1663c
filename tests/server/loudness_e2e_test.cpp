// The real server with its built-in catalogue plays a quiet and a loud song,
// one after the other, into a file of samples (libmpv's pcm output); ffmpeg's meter
// measures each song's part of the file. Levelled, both are at the target
// and no sample passes the ceiling; with the loudness switch off they differ
// as their files do.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

#include "common/http.h"
#include "common/musicapi.h"
#include "protocol/gbk.h"
#include "free_port.h"
#include "server/core/audio/loudness_level.h"
#include "test_client.h"
#include "test_loudness.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kSongSeconds = 3.0;

struct Dump {
    ReferenceLoudness first;
    ReferenceLoudness second;
    double firstPeak = 0; // the highest sample, dBFS
    double secondPeak = 0;
};

class LoudnessEndToEnd : public ::testing::Test {
protected:
    static inline QTemporaryDir* music = nullptr;
    static void SetUpTestSuite()
    {
        music = new QTemporaryDir;
        const fs::path m = music->path().toStdString();
        ASSERT_TRUE(makeTone(m / "quiet.mp3", -30, kSongSeconds));
        ASSERT_TRUE(makeTone(m / "loud.mp3", -8, kSongSeconds));
    }
    static void TearDownTestSuite() { delete music; }

    // Runs the server with `sysIni` as its [Lirune] section, requests the
    // quiet song then the loud one, and measures what it played.
    std::optional<Dump> playBoth(const std::string& sysIni)
    {
        QTemporaryDir config;
        {
            QFile ini(config.filePath("sys.ini"));
            EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(utf8ToGbk("[Lirune]\r\n" + sysIni).c_str()); // sys.ini is GBK
        }
        const QString dump = config.filePath("played.raw");
        const quint16 port = freePort();
        const quint16 catalogPort = freePort();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server"),
                     {"--headless", "--port", QString::number(port), "--config-dir", config.path(), "--music-dir",
                      music->path(), "--catalog-port", QString::number(catalogPort), "--audio-output",
                      "pcm:" + dump, "--web-port", "0"});
        QByteArray out;
        auto output = [&] {
            out += server.readAll();
            return QString::fromUtf8(out);
        };
        auto quit = [&] {
            server.write("quit\n");
            if (!server.waitForFinished(10000))
                server.kill();
        };
        if (!server.waitForStarted() || !waitFor([&] { return output().contains("服务端启动成功"); }, 30s)) {
            ADD_FAILURE() << output().toStdString();
            quit();
            return std::nullopt;
        }
        // The songs are measured behind the catalogue's scan; requests wait for it.
        const MusicApi api("http://127.0.0.1:" + std::to_string(catalogPort));
        std::map<std::string, std::string> ids;
        const bool measured = waitFor(
            [&] {
                for (const char* title : {"quiet", "loud"}) {
                    auto songs = api.SearchSongs(title, 0);
                    if (songs.empty() || !cutTrackLoudness(api.GetSongUrlAnswer(songs.front().id)))
                        return false;
                    ids[title] = songs.front().id;
                }
                return true;
            },
            30s);
        EXPECT_TRUE(measured) << output().toStdString();

        TestClient a, b;
        EXPECT_TRUE(a.connect(port) && b.connect(port));
        a.join("甲");
        b.join("乙");
        EXPECT_TRUE(waitFor([&] { return a.count("谁登陆了") >= 1 && b.count("谁登陆了") >= 1; }));
        a.requestSong("甲", "quiet", "", ids["quiet"]);
        EXPECT_TRUE(waitFor([&] { return a.count("歌曲播放") >= 1; }, 20s));
        b.requestSong("乙", "loud", "", ids["loud"]);
        // Both songs written: the file holds their length.
        const bool played =
            waitFor([&] { return QFileInfo(dump).size() >= 2 * (kSongSeconds - 0.1) * kRawBytesPerSecond; }, 30s);
        EXPECT_TRUE(played) << output().toStdString();
        EXPECT_EQ(a.count("歌曲播放"), 2u);
        quit();
        if (!played)
            return std::nullopt;

        // Each song's part, a little inside its edges.
        auto part = [&](double from) {
            char trim[96];
            std::snprintf(trim, sizeof trim, "atrim=start=%.2f:end=%.2f", from + 0.3, from + kSongSeconds - 0.3);
            return std::pair{ffmpegLoudness(dump.toStdString(), trim, kRawPlayerOutput),
                             ffmpegSamplePeak(dump.toStdString(), trim, kRawPlayerOutput)};
        };
        auto [first, firstPeak] = part(0);
        auto [second, secondPeak] = part(kSongSeconds);
        if (!first || !second || !firstPeak || !secondPeak) {
            ADD_FAILURE() << "ffmpeg could not measure " << dump.toStdString();
            return std::nullopt;
        }
        return Dump{*first, *second, *firstPeak, *secondPeak};
    }
};

} // namespace

TEST_F(LoudnessEndToEnd, AQuietAndALoudSongPlayAtTheTargetUnderTheCeiling)
{
    auto d = playBoth("LoudnessTarget=-18\r\n");
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->first.integrated, -18, 1.0);
    EXPECT_NEAR(d->second.integrated, -18, 1.0);
    EXPECT_NEAR(d->first.integrated, d->second.integrated, 1.0);
    EXPECT_LE(d->firstPeak, kPeakCeilingDb);
    EXPECT_LE(d->secondPeak, kPeakCeilingDb);
}

TEST_F(LoudnessEndToEnd, WithLoudnessOffTheyDifferAsTheirFilesDo)
{
    auto quiet = ffmpegLoudness(fs::path(music->path().toStdString()) / "quiet.mp3");
    auto loud = ffmpegLoudness(fs::path(music->path().toStdString()) / "loud.mp3");
    ASSERT_TRUE(quiet && loud);
    auto d = playBoth("Loudness=假\r\n");
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->first.integrated, quiet->integrated, 1.0);
    EXPECT_NEAR(d->second.integrated, loud->integrated, 1.0);
    EXPECT_GT(d->second.integrated - d->first.integrated, 15);
}
