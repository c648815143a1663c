#pragma once
// The playback parts on their own: a real player over the fake engine, a
// room that records what it is told, and songs answered from a table on the
// starter's worker instead of by a catalogue.
#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

#include "fake_audio_engine.h"
#include "fake_room_broadcaster.h"
#include "server/core/playback/scheduler.h"
#include "server/core/playback/song_starter.h"
#include "server/core/radio/radio.h"
#include "wait.h"

namespace lirune::test {

using namespace lirune::server;

// Songs by their stream id (the queue's fourth column). A held source keeps
// every fetch waiting until it is released or the start is cancelled.
class FakeSongSource final : public SongSource {
public:
    struct Table {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        std::map<std::string, QueuedSongWork> songs;
        std::atomic<int> fetches{0};
        std::atomic<int> done{0};

        void hold()
        {
            std::lock_guard lock(mutex);
            held = true;
        }
        void release()
        {
            {
                std::lock_guard lock(mutex);
                held = false;
            }
            released.notify_all();
        }
    };
    explicit FakeSongSource(std::shared_ptr<Table> table) : m_table(std::move(table)) {}

    QueuedSongWork fetchQueued(const QueueEntry& entry, const std::atomic<bool>* cancel) const override
    {
        ++m_table->fetches;
        QueuedSongWork w;
        {
            std::unique_lock lock(m_table->mutex);
            while (m_table->held && !cancel->load())
                m_table->released.wait_for(lock, std::chrono::milliseconds(5));
            const auto song = m_table->songs.find(entry.columns[3].toStdString());
            if (song != m_table->songs.end())
                w = song->second;
        }
        ++m_table->done;
        return w;
    }
    RadioSongWork fetchRadio(const std::string&, const std::atomic<bool>*) const override { return {}; }

private:
    std::shared_ptr<FakeSongSource::Table> m_table;
};

class PlaybackParts : public ::testing::Test {
protected:
    std::unique_ptr<FakeAudioEngine> ownEngine = std::make_unique<FakeAudioEngine>();
    FakeAudioEngine* engine = ownEngine.get();
    AudioPlayer player{std::move(ownEngine)};
    QueueModel queue;
    RoomSettings settings;
    NowPlaying now;
    FakeRoomBroadcaster room{queue};
    Radio radio;
    std::shared_ptr<FakeSongSource::Table> songs = std::make_shared<FakeSongSource::Table>();
    SongStarter starter{player, queue, radio, room, settings, now, std::make_unique<FakeSongSource>(songs)};
    Scheduler scheduler{player, queue, room, settings, starter, now};

    // What the starter said.
    int started = 0;
    std::vector<QString> announced;
    std::vector<QString> statuses;

    void SetUp() override
    {
        ASSERT_TRUE(player.InitDevice());
        QObject::connect(&starter, &SongStarter::songStarted, [this] { ++started; });
        QObject::connect(&starter, &SongStarter::announce, [this](const QString& t) { announced.push_back(t); });
        QObject::connect(&starter, &SongStarter::statusChanged, [this](const QString& t) { statuses.push_back(t); });
    }
    void TearDown() override { songs->release(); }

    // A song the source knows: stream id `id`, played from "song-<id>".
    void addSong(const std::string& id, double seconds, const std::string& lyrics = {}, QByteArray cover = {})
    {
        const std::string url = "song-" + id;
        songs->songs[id] = {url, lyrics, cover};
        engine->durations[url] = seconds;
    }
    // A row as a request appends it; returns its id.
    quint64 request(const QString& requester, const QString& title, const std::string& id)
    {
        QueueEntry e;
        const QString sid = QString::fromStdString(id);
        e.columns = {requester, title, QStringLiteral("某歌手"), sid, QStringLiteral("cover-") + sid, sid};
        queue.append(e);
        return queue.at(queue.size() - 1).id;
    }
    bool settled()
    {
        return waitFor([&] { return !starter.inFlight(); });
    }
    AudioEngine::State state() const { return player.ChannelState(starter.channel()); }
    // Playing, and the player has heard so: it takes a stop for a song's end
    // only after it has seen that song sound.
    bool playing()
    {
        if (!waitFor([&] { return state() == AudioEngine::State::Playing; }))
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }
};

} // namespace lirune::test
