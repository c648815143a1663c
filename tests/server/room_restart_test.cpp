// The real server process killed with SIGKILL and started again: the queue,
// the song now playing and the settings survive, and no request the room
// acknowledged is lost to a kill at any moment; a damaged room.json is set
// aside. SIGHUP reads sys.ini again and never ends the server.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "common/ini_file.h"
#include "free_port.h"
#include "server/core/room/room_state.h"
#include "test_client.h"
#include "tests/server/test_catalog.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::test;
using lirune::server::RoomState;
namespace RoomStateFile = lirune::server::RoomStateFile;
using namespace std::chrono_literals;

namespace {

// The server as a child process, with its console and output.
class ServerProcess {
public:
    // Starts the server binary from LIRUNE_BIN_DIR and does not wait for it; started() does the
    // waiting. The same catalogue address serves as both music and radio API, audio goes nowhere,
    // and `extra` is appended after the fixed arguments, as `--fresh` is in one test.
    ServerProcess(const QString& configDir, const std::string& api, QStringList extra = {})
    {
        m_port = freePort();
        // Merging the channels puts stdout and stderr in one stream, so waitOutput finds a message
        // whichever stream the server printed it on.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args = {"--headless",
                            "--port",
                            QString::number(m_port),
                            "--config-dir",
                            configDir,
                            "--music-api",
                            QString::fromStdString(api),
                            "--radio-api",
                            QString::fromStdString(api),
                            "--audio-output",
                            "null",
                            "--web-port",
                            "0"};
        m_process.start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server"), args + extra);
    }
    ~ServerProcess()
    {
        // A test that fails early still ends its child here, so no server outlives the test and
        // its temporary config folder.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Counts as started only once the process runs and has printed its start-up message, within
    // waitOutput's default 10 seconds.
    bool started() { return m_process.waitForStarted() && waitOutput("服务端启动成功"); }
    quint16 port() const { return m_port; }
    // readAll drains the pipe, so everything read is kept in m_out and the whole history is
    // returned each time. A search for text printed long ago still matches.
    QString output()
    {
        m_out += m_process.readAll();
        return QString::fromUtf8(m_out);
    }
    bool waitOutput(const QString& text, std::chrono::milliseconds timeout = 10s)
    {
        return waitFor([&] { return output().contains(text); }, timeout);
    }
    // Writes one line to the server's standard input, where its console reads commands; the
    // newline ends the command.
    void command(const QString& line) { m_process.write((line + "\n").toUtf8()); }
    // SIGKILL gives the server no chance to save or clean up, which is what the tests need.
    // Waiting afterwards keeps the next server from starting on the same folder while this one
    // still runs.
    void killHard()
    {
        raise(SIGKILL);
        m_process.waitForFinished(5000);
    }
    void raise(int signal) { ::kill(static_cast<pid_t>(m_process.processId()), signal); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // True only if the process ends within 10 seconds, by a normal exit, with code 0; a crash or a
    // hang both give false.
    bool exitedCleanly()
    {
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    // All output read so far, grown by output(); it is never cleared.
    QByteArray m_out;
    quint16 m_port = 0;
};

class RoomRestart : public ::testing::Test {
protected:
    // One catalogue serves every test in the suite and is started once; s_api is its address,
    // passed to each server.
    static inline TestCatalog* s_catalog = nullptr;
    static inline std::string s_api;

    static void SetUpTestSuite()
    {
        s_catalog = new TestCatalog;
        // 长歌 lasts 12 seconds, the length secondsOf assumes, and the other three songs are short,
        // so queued songs follow each other quickly.
        ASSERT_TRUE(s_catalog->start({{"long.mp3", "长歌", "某乐队", "专辑", 12.0, ""},
                                      {"b.mp3", "Song B", "Ann", "B", 4.0, ""},
                                      {"c.mp3", "Song C", "Cat", "C", 4.0, ""},
                                      {"d.mp3", "晴天", "周某", "D", 4.0, ""}}))
            << s_catalog->error;
        s_api = s_catalog->api;
    }
    static void TearDownTestSuite() { delete s_catalog; }

    // Each test gets its own empty folder, so room.json and sys.ini start absent unless the test
    // writes them.
    QTemporaryDir config;
    QString roomJson() const { return config.filePath("room.json"); }

    // Uses EXPECT rather than ASSERT so it can return the client. The wait for "谁登陆了" ensures the
    // join was handled before the caller goes on.
    std::unique_ptr<TestClient> joined(ServerProcess& server, const std::string& nickname)
    {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        c->join(nickname);
        EXPECT_TRUE(waitFor([&] { return c->count("谁登陆了") >= 1; }));
        return c;
    }
    void request(TestClient& c, const std::string& nick, const std::string& title)
    {
        // ids.at throws for a title not in the catalogue started above.
        c.requestSong(nick, title, "", s_catalog->ids.at(title));
    }
    QByteArray fileBytes(const QString& path)
    {
        QFile f(path);
        // A missing or unreadable file gives empty bytes, so comparisons before the first save see
        // an empty room.json.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A server that played 长歌 with Song B queued, killed once room.json
    // held both.
    void killedPlayingWithOneQueued()
    {
        ServerProcess server(config.path(), s_api);
        ASSERT_TRUE(server.started());
        // Removes the per-user wait between requests, so the second request here is not refused.
        server.command("interval 0");
        auto a = joined(server, "甲");
        request(*a, "甲", "长歌");
        // Song B is requested only once 长歌 plays, so it waits in the queue instead of starting.
        ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }));
        request(*a, "甲", "Song B");
        // Killing only after room.json names Song B ensures the saved room holds both songs.
        // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT here only leaves
        // this helper.
        ASSERT_TRUE(waitFor([&] { return fileBytes(roomJson()).contains("Song B"); }));
        server.killHard();
    }
};

// Seconds into the 12-second song from a "歌曲进度" value (0..578).
double secondsOf(const std::string& progress)
{
    // Example: progress 231.2 gives 231.2 / 578 × 12 = 4.8 seconds, which is 40 %.
    return std::stod(progress) / 578.0 * 12.0;
}

} // namespace

TEST_F(RoomRestart, AKilledServerKeepsTheQueueAndResumesTheSong)
{
    // Held by pointer so a second server can replace the killed one on the same config folder.
    auto server = std::make_unique<ServerProcess>(config.path(), s_api);
    ASSERT_TRUE(server->started()) << server->output().toStdString();
    server->command("interval 0");
    // Waits for the console to confirm the new limit before any request, so none is refused.
    ASSERT_TRUE(server->waitOutput("用户点歌时间限制：0 秒"));
    auto a = joined(*server, "甲");
    auto b = joined(*server, "乙");
    request(*a, "甲", "长歌");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }));
    // Each request waits until the list shows its title, so the three are known to have arrived in
    // this order.
    for (auto [client, nick, title] :
         {std::tuple{a.get(), "甲", "Song B"}, {b.get(), "乙", "Song C"}, {a.get(), "甲", "晴天"}}) {
        request(*client, nick, title);
        ASSERT_TRUE(waitFor([&] { return a->lastText("已点歌曲").find(title) != std::string::npos; }));
    }
    // The list shows the newest request first, with rows of the form "title-nickname|".
    const std::string queued = "晴天-甲|Song C-乙|Song B-甲|";
    ASSERT_TRUE(waitFor([&] { return a->lastText("已点歌曲") == queued; }));

    // 40 % into the song, right after a save (the position is saved every
    // 5 seconds while it plays), the server dies.
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲进度") && secondsOf(a->lastText("歌曲进度")) >= 4.8; }, 20s));
    // A snapshot of the current save; the next change to the file marks a fresh save. The 8-second
    // wait exceeds the 5-second save period.
    const QByteArray before = fileBytes(roomJson());
    ASSERT_TRUE(waitFor([&] { return fileBytes(roomJson()) != before; }, 8s));
    // Taken after that save, so the saved position is at most a moment behind killedAt.
    const double killedAt = secondsOf(a->lastText("歌曲进度"));
    server->killHard();
    // The clients' server is gone; new clients join the restarted one.
    a.reset();
    b.reset();

    // Started before the restart so the upper bound can allow for all the playing time since then.
    QElapsedTimer sinceRestart;
    sinceRestart.start();
    server = std::make_unique<ServerProcess>(config.path(), s_api);
    ASSERT_TRUE(server->started()) << server->output().toStdString();
    EXPECT_TRUE(server->waitOutput("已恢复 3 首已点歌曲")) << server->output().toStdString();
    auto c = joined(*server, "丙");
    ASSERT_TRUE(waitFor([&] { return c->count("歌曲进度") >= 1; })) << server->output().toStdString();
    // The row of the song being resumed leaves the queue once it plays.
    EXPECT_TRUE(waitFor([&] { return c->lastText("已点歌曲") == queued; })) << c->lastText("已点歌曲");
    // The console's "now" must show 长歌, requested by 甲, as playing again.
    server->command("now");
    EXPECT_TRUE(server->waitOutput("长歌 - \t甲\t播放中")) << server->output().toStdString();
    // The song went on while the client joined: allow for that time.
    const double resumedAt = secondsOf(c->of("歌曲进度").front().text());
    EXPECT_GE(resumedAt, killedAt - 1.0);
    EXPECT_LE(resumedAt, killedAt + 1.0 + sinceRestart.elapsed() / 1000.0);
    // The queue goes on where it stopped, each song in turn, none cut off.
    const auto startsAfterTheResumedSong = [&] {
        std::vector<TestClient::Received> starts;
        for (auto& m : c->of("歌曲播放"))
            if (m.fields().at(1) != "长歌")
                starts.push_back(std::move(m));
        return starts;
    };
    ASSERT_TRUE(waitFor([&] { return startsAfterTheResumedSong().size() >= 2; }, 25s))
        << server->output().toStdString();
    const auto starts = startsAfterTheResumedSong();
    // Play order is request order, B then C, though the list shows them the other way round.
    EXPECT_EQ(starts[0].fields().at(1), "Song B");
    EXPECT_EQ(starts[1].fields().at(1), "Song C");
    // Song B is four seconds long.
    EXPECT_GT(starts[1].at - starts[0].at, 2s) << "Song B was cut off";
}

TEST_F(RoomRestart, ADamagedFileIsSetAsideAndTheServerStartsEmpty)
{
    QFile f(roomJson());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A save cut off mid-way, which cannot parse as JSON.
    f.write("{\"version\": 1, \"randomPlay\": false, \"queue\": [{\"owner\": 1, \"colu");
    f.close();
    ServerProcess server(config.path(), s_api);
    ASSERT_TRUE(server.started()) << server.output().toStdString();
    ASSERT_TRUE(server.waitOutput("已另存为")) << server.output().toStdString();
    // Exactly one set-aside copy, holding the original bytes, must exist, and the room must start
    // with nothing queued.
    const QStringList aside = QDir(config.path()).entryList({"room.json.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(fileBytes(config.filePath(aside[0])).startsWith("{\"version\": 1"));
    auto c = joined(server, "丁");
    EXPECT_EQ(c->lastText("已点歌曲"), "");
    server.command("queue");
    EXPECT_TRUE(server.waitOutput("（没有已点歌曲）"));
}

// A kill in the middle of a save leaves the save's temporary file beside
// room.json; the next start removes it, and only such files.
TEST_F(RoomRestart, TheNextStartRemovesWhatAnInterruptedSaveLeftBehind)
{
    ASSERT_NO_FATAL_FAILURE(killedPlayingWithOneQueued());
    const QByteArray saved = fileBytes(roomJson());
    ASSERT_TRUE(saved.contains("Song B"));
    struct Leftover {
        const char* name;
        bool ours;
    };
    // From this table, only `room.json.` followed by exactly six letters or digits counts as a
    // leftover. Five or seven characters, punctuation such as in "a-b_c.", and other base names
    // are kept.
    const Leftover files[] = {
        {"room.json.Ab3dE9", true},    // a save cut short
        {"room.json.zzzzzz", true},
        {"room.json.Ab3dE", false},    // not the temporary pattern
        {"room.json.Ab3dE9x", false},
        {"room.json.bak", false},
        {"room.json.a-b_c.", false},
        {"sys.ini.Ab3dE9", false},     // another file's: not this start's business
        {"other.json", false},
    };
    for (const Leftover& f : files) {
        QFile out(config.filePath(f.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Each leftover holds the first half of a real save, like a write cut short.
        out.write(saved.left(saved.size() / 2));
    }
    // A folder of that name is not a file a save could have left.
    ASSERT_TRUE(QDir(config.path()).mkdir("room.json.Folder"));

    ServerProcess server(config.path(), s_api);
    ASSERT_TRUE(server.started()) << server.output().toStdString();
    EXPECT_TRUE(server.waitOutput("已恢复")) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("已删除中断的保存留下的临时文件 room.json.Ab3dE9"));
    // Leftovers must be gone, and every other name must remain.
    for (const Leftover& f : files)
        EXPECT_EQ(QFileInfo::exists(config.filePath(f.name)), !f.ours) << f.name;
    EXPECT_TRUE(QFileInfo(config.filePath("room.json.Folder")).isDir());
    auto c = joined(server, "丙");
    // The real room.json still loads after the clean-up: 甲's Song B is in the list.
    EXPECT_TRUE(waitFor([&] { return c->lastText("已点歌曲").find("Song B-甲") != std::string::npos; }))
        << c->lastText("已点歌曲");
}

TEST_F(RoomRestart, FreshStartsEmptyAndLeavesTheFileAlone)
{
    ASSERT_NO_FATAL_FAILURE(killedPlayingWithOneQueued());
    // With `--fresh` the saved room is not loaded, so nothing is reported as restored and nothing
    // plays or waits.
    ServerProcess server(config.path(), s_api, {"--fresh"});
    ASSERT_TRUE(server.started());
    EXPECT_FALSE(server.output().contains("已恢复"));
    auto c = joined(server, "丙");
    EXPECT_EQ(c->lastText("已点歌曲"), "");
    server.command("now");
    server.command("queue");
    EXPECT_TRUE(server.waitOutput("当前暂无播放歌曲"));
    EXPECT_TRUE(server.waitOutput("（没有已点歌曲）"));
}

TEST_F(RoomRestart, SettingsChangedBeforeAKillAreInSysIni)
{
    ServerProcess server(config.path(), s_api);
    ASSERT_TRUE(server.started());
    for (const char* line : {"interval 7", "group 守夜人", "allowskip on", "voice off", "fair on", "voteskip on"})
        server.command(line);
    // The answer to the last command sent.
    ASSERT_TRUE(server.waitOutput("voteskip：on")) << server.output().toStdString();
    const QString ini = config.filePath("sys.ini");
    // The kill waits until the last setting reaches sys.ini, so the values checked below were
    // written before the kill.
    ASSERT_TRUE(waitFor([&] {
        const IniFile f = IniFile::load(ini.toStdString());
        return f.text("Lirune", "VoteSkip") == "真";
    })) << server.output().toStdString();
    server.killHard();
    const IniFile f = IniFile::load(ini.toStdString());
    // On/off settings are stored as 真 and 假.
    EXPECT_EQ(f.text("Wind", "时间间隔"), "7");
    EXPECT_EQ(f.text("Wind", "群名称"), "守夜人");
    EXPECT_EQ(f.text("Wind", "是否选中"), "假");
    EXPECT_EQ(f.text("Lirune", "AllowSkip"), "真");
    EXPECT_EQ(f.text("Lirune", "FairQueue"), "真");

    // And they are back after the restart.
    ServerProcess again(config.path(), s_api);
    ASSERT_TRUE(again.started());
    auto c = joined(again, "丁");
    // A joining client is sent the restored interval and the skip-button setting at once.
    EXPECT_EQ(c->lastText("时间间隔"), "7");
    EXPECT_EQ(c->lastText("切歌按钮显示"), "真");
    // Without an argument these commands print the current value, which must still be on.
    again.command("fair");
    again.command("voteskip");
    EXPECT_TRUE(again.waitOutput("fair：on"));
    EXPECT_TRUE(again.waitOutput("voteskip：on"));
}

// Clients request as fast as they can while the server is killed at a random
// moment, twenty times over. Each time room.json reads as a whole room and
// holds every request its requester saw the room list (or that began to play).
TEST_F(RoomRestart, NoAcknowledgedRequestIsLostToKillsAtRandomMoments)
{
    // The seed is shown with any failure, so a failing run can be repeated by fixing it.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Each round sends for 0 to 900 ms, then kills the server. With 0 no request is sent at all.
    std::uniform_int_distribution<int> killAfterMs(0, 900);
    {
        // Sets interval 0 once, waits until sys.ini holds it, then kills, so every round's server
        // starts with no wait between requests.
        ServerProcess server(config.path(), s_api);
        ASSERT_TRUE(server.started());
        server.command("interval 0");
        ASSERT_TRUE(waitFor(
            [&] { return IniFile::load(config.filePath("sys.ini").toStdString()).text("Wind", "时间间隔") == "0"; }));
        server.killHard();
    }
    // Every request names Song B's id but carries its own name, such as "#r3c1n7#" for round 3,
    // client 1, pass 7, so rows can be told apart.
    const std::string id = s_catalog->ids.at("Song B");
    const std::vector<std::string> nicks = {"甲", "乙", "丙"};
    int acknowledged = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServerProcess server(config.path(), s_api);
        ASSERT_TRUE(server.started()) << server.output().toStdString();
        std::vector<std::unique_ptr<TestClient>> clients;
        for (const std::string& nick : nicks)
            clients.push_back(joined(server, nick));
        // Each client's requests, by the name each row carries.
        std::vector<std::vector<std::string>> sent(clients.size());
        QElapsedTimer sending;
        sending.start();
        const int killAt = killAfterMs(random);
        // Each pass sends one request per client, then pauses at most 30 ms and no longer than the
        // time left before the kill.
        for (int n = 0; sending.elapsed() < killAt; ++n) {
            for (size_t c = 0; c < clients.size(); ++c) {
                sent[c].push_back("#r" + std::to_string(round) + "c" + std::to_string(c) + "n" + std::to_string(n) +
                                  "#");
                clients[c]->requestSong(nicks[c], sent[c].back(), "", id);
            }
            waitFor([] { return false; }, std::chrono::milliseconds(std::min<qint64>(30, killAt - sending.elapsed())));
        }
        server.killHard();

        const QByteArray bytes = fileBytes(roomJson());
        QString error;
        // After every kill, room.json must parse as a whole room; the parser's error is shown
        // otherwise.
        const std::optional<RoomState> kept =
            RoomStateFile::fromJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), &error);
        ASSERT_TRUE(kept) << "room.json after the kill: " << error.toStdString();
        std::set<std::string> onDisk;
        // Column 1 of a row is its name; a request playing at the kill counts as kept.
        for (const RoomState::Row& row : kept->queue)
            onDisk.insert(row.columns[1].toStdString());
        if (kept->now.kind == RoomState::NowKind::Request)
            onDisk.insert(kept->now.row.columns[1].toStdString());
        // Names that any client saw begin to play count as well, since a song that has started may
        // already have left the queue.
        std::set<std::string> started;
        for (auto& client : clients)
            for (const auto& m : client->of("歌曲播放"))
                started.insert(m.fields().at(1));
        for (size_t c = 0; c < clients.size(); ++c) {
            const std::vector<TestClient::Received> lists = clients[c]->of("已点歌曲");
            for (const std::string& name : sent[c]) {
                const std::string row = name + "-" + nicks[c] + "|";
                // A request counts as acknowledged once any list its requester received holds its
                // row. Only acknowledged requests must survive; the others may be lost.
                const bool acked = std::any_of(lists.begin(), lists.end(),
                                               [&](const auto& m) { return m.text().find(row) != std::string::npos; });
                if (!acked)
                    continue;
                ++acknowledged;
                EXPECT_TRUE(onDisk.count(name) || started.count(name)) << name << " was acknowledged and lost";
            }
        }
    }
    // The kills fell among requests, not only before them.
    EXPECT_GT(acknowledged, 100);
    std::printf("[          ] %d acknowledged requests over 20 kills\n", acknowledged);
}

// SIGHUP (a reload, or a terminal that went away): the server says so, takes
// what the operator wrote into sys.ini and goes on; sys.ini keeps its keys.
TEST_F(RoomRestart, HangupReadsSysIniAgainAndTheServerGoesOn)
{
    ServerProcess server(config.path(), s_api);
    ASSERT_TRUE(server.started());
    // The interval reaches sys.ini before the hand edit, so the edit starts from the file the
    // server wrote.
    server.command("interval 7");
    const std::string ini = config.filePath("sys.ini").toStdString();
    ASSERT_TRUE(waitFor([&] { return IniFile::load(ini).text("Wind", "时间间隔") == "7"; }));
    auto a = joined(server, "甲");
    request(*a, "甲", "长歌");
    // A song plays so the test can see the room go on through the reload.
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }));

    // The operator edits the file by hand, then asks for a reload.
    IniFile edited = IniFile::load(ini);
    edited.setValue("Wind", "时间间隔", "9");
    edited.setValue("Wind", "群名称", "夜猫子");
    edited.setValue("Lirune", "FairQueue", "真");
    ASSERT_TRUE(edited.save(ini));
    // The edited file is saved before the signal, so the reload reads the new values.
    server.raise(SIGHUP);
    ASSERT_TRUE(server.waitOutput("已重新读取 sys.ini")) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("收到 SIGHUP"));
    // Clients are sent the reloaded interval, and field 0 of the latest group message is the new
    // name.
    ASSERT_TRUE(waitFor([&] { return a->lastText("时间间隔") == "9"; }));
    EXPECT_EQ(a->of("群名称和人数").back().fields().at(0), "夜猫子");
    server.command("fair");
    EXPECT_TRUE(server.waitOutput("fair：on"));
    // The room and its song went on.
    EXPECT_TRUE(server.running());
    // More progress after the reload shows the song kept playing.
    const size_t progress = a->count("歌曲进度");
    EXPECT_TRUE(waitFor([&] { return a->count("歌曲进度") > progress; }));

    server.command("quit");
    EXPECT_TRUE(server.exitedCleanly()) << server.output().toStdString();
    // After a clean quit, sys.ini still holds the hand-edited values; nothing the server did after
    // the reload put the old ones back.
    const IniFile kept = IniFile::load(ini);
    EXPECT_EQ(kept.text("Wind", "时间间隔"), "9");
    EXPECT_EQ(kept.text("Wind", "群名称"), "夜猫子");
    EXPECT_EQ(kept.text("Lirune", "FairQueue"), "真");
}
