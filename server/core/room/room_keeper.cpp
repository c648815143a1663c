#include "server/core/room/room_keeper.h"

#include "server/core/audio/audio_player.h"
#include "server/core/playback/lyrics.h"
#include "server/core/playback/song_starter.h"
#include "server/core/radio/radio.h"

namespace lirune::server {

namespace {

// Owners of restored rows: no connection handle (32 bits) can equal them, and
// a row restored twice keeps the owner it had.
quint64 restoredOwner(quint64 owner)
{
    return owner > 0xffffffffull ? owner : (quint64(1) << 32) | owner;
}

} // namespace

RoomKeeper::RoomKeeper(QString path, QueueModel& queue, SongStarter& starter, Radio& radio, const AudioPlayer& player,
                       const RoomSettings& settings, int intervalMs, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_queue(queue), m_starter(starter), m_radio(radio), m_player(player),
      m_settings(settings), m_throttle([this] { save(); }, intervalMs)
{
    m_writer.setMaxThreadCount(1);
    connect(&queue, &QAbstractItemModel::rowsInserted, this, &RoomKeeper::changed);
    connect(&queue, &QAbstractItemModel::rowsRemoved, this, &RoomKeeper::changed);
    connect(&queue, &QAbstractItemModel::modelReset, this, &RoomKeeper::changed);
    connect(&queue, &QAbstractItemModel::dataChanged, this, &RoomKeeper::changed);
    connect(&starter, &SongStarter::songStarted, this, &RoomKeeper::changed);
    connect(&starter, &SongStarter::pausedChanged, this, &RoomKeeper::changed);
}

void RoomKeeper::changed()
{
    if (m_enabled)
        m_throttle.request();
}

RoomKeeper::~RoomKeeper()
{
    m_writer.waitForDone();
}

void RoomKeeper::saveNow()
{
    if (!m_enabled)
        return;
    m_writer.waitForDone();
    QString error;
    saved(RoomStateFile::save(m_path, snapshot(), &error), error);
}

void RoomKeeper::save()
{
    m_writer.start([this, path = m_path, state = snapshot()] {
        QString error;
        const bool ok = RoomStateFile::save(path, state, &error);
        QMetaObject::invokeMethod(
            this, [this, ok, error] { saved(ok, error); }, Qt::QueuedConnection);
    });
}

void RoomKeeper::saved(bool ok, const QString& error)
{
    if (ok) {
        m_failureLogged = false;
        return;
    }
    if (!m_failureLogged) {
        m_failureLogged = true;
        emit logAppended(QStringLiteral("\r\n无法保存 %1：%2").arg(m_path, error));
    }
}

RoomState RoomKeeper::snapshot() const
{
    RoomState s;
    for (const QueueEntry& e : m_queue.rows())
        s.queue.push_back({e.columns, e.owner});
    s.randomPlay = m_settings.randomPlay;
    s.radioChannel = m_radio.RadioChannel();
    const ChannelHandle channel = m_starter.channel();
    const auto& current = m_starter.currentSong();
    // A song that ended or was stopped is not resumed.
    if (current && m_player.ChannelState(channel) != AudioEngine::State::Stopped) {
        s.now.kind = current->radio ? RoomState::NowKind::Radio : RoomState::NowKind::Request;
        s.now.row = {current->entry.columns, current->entry.owner};
        s.now.positionSeconds = m_player.BytesToSeconds(channel, m_player.ChannelPosition(channel));
        s.now.paused = m_starter.paused();
    }
    return s;
}

void RoomKeeper::restore(bool fresh)
{
    m_enabled = true;
    if (fresh) {
        emit logAppended(QStringLiteral("\r\n以空房间启动（--fresh），未读取上次保存的已点歌曲"));
        return;
    }
    const RoomStateFile::LoadResult loaded = RoomStateFile::load(m_path);
    switch (loaded.status) {
    case RoomStateFile::LoadResult::Status::Missing:
        return;
    case RoomStateFile::LoadResult::Status::SetAside:
        emit logAppended(
            loaded.asidePath.isEmpty()
                ? QStringLiteral("\r\n%1 无法读取（%2），也无法移开；以空房间启动").arg(m_path, loaded.error)
                : QStringLiteral("\r\n%1 无法读取（%2），已另存为 %3；以空房间启动")
                      .arg(m_path, loaded.error, loaded.asidePath));
        return;
    case RoomStateFile::LoadResult::Status::Loaded:
        apply(loaded.state);
        return;
    }
}

void RoomKeeper::apply(const RoomState& state)
{
    QueueModel* queue = &m_queue;
    for (const RoomState::Row& row : state.queue) {
        QueueEntry e;
        e.columns = row.columns;
        e.owner = restoredOwner(row.owner);
        queue->append(e);
    }
    const int rows = queue->size();

    // The channel first: switching random play on may start the radio.
    const int channel = radioChannelPosition(state.radioChannel);
    if (channel >= 0 && state.radioChannel != m_radio.RadioChannel())
        m_radio.SelectChannel(channel);

    QString resumed;
    const RoomState::Now& now = state.now;
    const QString at = clockText(static_cast<int64_t>(now.positionSeconds));
    if (now.kind == RoomState::NowKind::Request) {
        QueueEntry e;
        e.columns = now.row.columns;
        e.owner = restoredOwner(now.row.owner);
        queue->insert(0, e);
        m_starter.resumeRow(queue->at(0).id, now.positionSeconds, now.paused);
        resumed = QStringLiteral("，从 %1 处继续播放《%2》").arg(at, e.songName());
    } else if (now.kind == RoomState::NowKind::Radio && state.randomPlay && queue->isEmpty()) {
        m_starter.resumeRadio(now.row.columns[3].toStdString(), now.positionSeconds, now.paused);
        resumed = QStringLiteral("，从 %1 处继续随机播放《%2》").arg(at, now.row.columns[1]);
    }
    if (!resumed.isEmpty() && now.paused)
        resumed += QStringLiteral("（暂停中）");
    emit logAppended(QStringLiteral("\r\n已恢复 %1 首已点歌曲%2").arg(rows).arg(resumed));
    if (state.randomPlay)
        emit randomPlayRestored();
}

} // namespace lirune::server
