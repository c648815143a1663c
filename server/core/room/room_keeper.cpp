/*
 * Saves the room to a file on one writer thread and puts it back at start-up. Watched changes set
 * m_dirty, and schedulePass posts one high-priority event per turn of the event loop. That event
 * starts a write of a fresh snapshot unless one is already running; written() then releases what
 * the gate held and starts the next write if more changed meanwhile. A queue change also holds the
 * gate once per batch, and each write keeps the mark it covers so only sends made before its
 * snapshot are let go. Until restore() runs, m_enabled is false and every change is ignored.
 */
#include "server/core/room/room_keeper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <functional>

#include "common/durable_file.h"
#include "server/core/audio/audio_player.h"
#include "server/core/playback/lyrics.h"
#include "server/core/playback/song_starter.h"
#include "server/core/radio/radio.h"
#include "server/core/room/queue_rules.h"

namespace lirune::server {

namespace {

// Owners of restored rows: no connection handle (32 bits) can equal them, and
// a row restored twice keeps the owner it had.
quint64 restoredOwner(quint64 owner)
{
    // Restored owners get bit 32 set, so they sit above any 32-bit handle: a saved owner of 7
    // comes back as 4294967303, and if that is saved and restored again it stays 4294967303.
    return owner > 0xffffffffull ? owner : (quint64(1) << 32) | owner;
}

} // namespace

RoomKeeper::RoomKeeper(QString path, QueueModel& queue, SongStarter& starter, Radio& radio, const AudioPlayer& player,
                       const RoomSettings& settings, HoldingRoomLink* gate, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_queue(queue), m_starter(starter), m_radio(radio), m_player(player),
      m_settings(settings), m_gate(gate)
{
    m_writer.setMaxThreadCount(1);
    // Every kind of queue edit, including a change to a row's data, goes through queueChanged, so
    // the room's sends wait until the file holds the edit.
    connect(&queue, &QAbstractItemModel::rowsInserted, this, &RoomKeeper::queueChanged);
    connect(&queue, &QAbstractItemModel::rowsRemoved, this, &RoomKeeper::queueChanged);
    connect(&queue, &QAbstractItemModel::modelReset, this, &RoomKeeper::queueChanged);
    connect(&queue, &QAbstractItemModel::dataChanged, this, &RoomKeeper::queueChanged);
    connect(&starter, &SongStarter::songStarted, this, &RoomKeeper::changed);
    connect(&starter, &SongStarter::pausedChanged, this, &RoomKeeper::changed);
    // A song that played out is not resumed after a restart.
    connect(&player, &AudioPlayer::ended, this, &RoomKeeper::changed);
    // The timer only starts in restore(), so no position saves happen before the room is enabled.
    m_positionTimer.setInterval(kPositionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &RoomKeeper::savePositionIfPlaying);
}

RoomKeeper::~RoomKeeper()
{
    // The writer's task captures this, so it must finish before the members go. releaseAll then
    // lets out anything still held, because no later write will release it.
    m_writer.waitForDone();
    if (m_gate)
        m_gate->releaseAll();
}

void RoomKeeper::changed()
{
    // Changes made before restore(), during set-up, are not saved; apply() runs after m_enabled is
    // set, so restored rows do schedule a write.
    if (!m_enabled)
        return;
    m_dirty = true;
    schedulePass();
}

void RoomKeeper::queueChanged()
{
    if (!m_enabled)
        return;
    m_dirty = true;
    // m_gateDirty stays true until startWrite takes a mark. Ten queue edits in one handler
    // therefore call hold() once.
    if (!m_gateDirty && m_gate) {
        m_gateDirty = true;
        m_gate->hold();
    }
    schedulePass();
}

void RoomKeeper::savePositionIfPlaying()
{
    // A paused song was saved when it paused; a stopped one has no position.
    if (m_starter.currentSong() && m_player.ChannelState(m_starter.channel()) == AudioEngine::State::Playing)
        changed();
}

namespace {

// The keeper's own events jump the queue of posted events: under a flood of
// requests a write starts, and what it covers goes out, as soon as the
// handler running now returns, not behind every message still waiting.
class KeeperEvent : public QEvent {
public:
    // One type id is registered for every KeeperEvent; event() uses it to tell them from Qt's own
    // events.
    static inline const QEvent::Type kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    explicit KeeperEvent(std::function<void()> run) : QEvent(kType), m_run(std::move(run)) {}
    void run() { m_run(); }

private:
    std::function<void()> m_run;
};

void postFirst(QObject* to, std::function<void()> run)
{
    // HighEventPriority puts the event ahead of normal-priority events already posted.
    QCoreApplication::postEvent(to, new KeeperEvent(std::move(run)), Qt::HighEventPriority);
}

} // namespace

bool RoomKeeper::event(QEvent* e)
{
    if (e->type() != KeeperEvent::kType)
        return QObject::event(e);
    static_cast<KeeperEvent*>(e)->run();
    return true;
}

void RoomKeeper::schedulePass()
{
    // Many changes in one handler post only one event. For example, ten changed() calls in one
    // turn lead to one pass.
    if (m_passScheduled)
        return;
    m_passScheduled = true;
    // If a write is running, written() calls startWrite itself and picks up m_dirty then.
    postFirst(this, [this] {
        m_passScheduled = false;
        // A write under way takes what is left when it returns.
        if (!m_writing)
            startWrite();
    });
}

void RoomKeeper::startWrite()
{
    // Nothing to write, for example after saveNow cleared the flags; this also ends the chain
    // started from written().
    if (!m_dirty)
        return;
    // m_dirty is cleared before the snapshot is taken here, on the keeper's thread, so any change
    // made during the write sets it again and gets a write of its own.
    m_dirty = false;
    m_writingCovers.reset();
    // A mark is taken only when a queue change is held; a write caused only by a position or
    // setting change covers nothing at the gate.
    if (m_gateDirty && m_gate)
        m_writingCovers = m_gate->mark();
    m_gateDirty = false;
    m_writing = true;
    m_writer.start([this, path = m_path, state = snapshot()] {
        QString error;
        const bool ok = RoomStateFile::save(path, state, &error);
        // The result comes back to the keeper's thread through the same high-priority event, so
        // written() never runs on the writer thread.
        postFirst(this, [this, ok, error] { written(ok, error); });
    });
}

void RoomKeeper::written(bool ok, const QString& error)
{
    m_writing = false;
    ++m_writes;
    saved(ok, error);
    // Even when the file could not be written the room goes on: what
    // waited goes out, and the failure is in the log.
    if (m_gate) {
        if (m_writingCovers)
            m_gate->release(*m_writingCovers);
        // If no queue change arrived during the write, everything held goes out. If one did
        // arrive, its sends stay held for the next write.
        if (!m_gateDirty)
            m_gate->releaseAll();
    }
    m_writingCovers.reset();
    // Starts the next write if something changed while this one ran.
    startWrite();
}

void RoomKeeper::saveNow()
{
    if (m_enabled) {
        // Any write under way finishes first, so this synchronous save is the last one to reach
        // the disk.
        m_writer.waitForDone();
        QString error;
        const bool ok = RoomStateFile::save(m_path, snapshot(), &error);
        ++m_writes;
        saved(ok, error);
        m_dirty = false;
        m_gateDirty = false;
        m_writingCovers.reset();
    }
    // This runs even when the keeper was never enabled, so nothing held at the gate stays held.
    if (m_gate)
        m_gate->releaseAll();
}

void RoomKeeper::saved(bool ok, const QString& error)
{
    if (ok) {
        m_failureLogged = false;
        return;
    }
    // Only the first of a run of failures is logged; a successful save re-arms it. Three failed
    // writes in a row give one log line.
    if (!m_failureLogged) {
        m_failureLogged = true;
        emit logAppended(QStringLiteral("\r\n无法保存 %1：%2").arg(m_path, error));
    }
}

RoomState RoomKeeper::snapshot() const
{
    RoomState s;
    // Owners are stored exactly as the queue holds them; restoredOwner is applied only when
    // reading back.
    for (const QueueEntry& e : m_queue.rows())
        s.queue.push_back({e.columns, e.owner});
    s.randomPlay = m_settings.randomPlay;
    s.rules = m_settings.queueRules;
    if (m_rules)
        s.recent = m_rules->recent().songs();
    s.radioChannel = m_radio.RadioChannel();
    const ChannelHandle channel = m_starter.channel();
    const auto& current = m_starter.currentSong();
    // A song that ended or was stopped is not resumed.
    if (current && m_player.ChannelState(channel) != AudioEngine::State::Stopped) {
        s.now.kind = current->radio ? RoomState::NowKind::Radio : RoomState::NowKind::Request;
        s.now.row = {current->entry.columns, current->entry.owner};
        // The player's byte position is converted to seconds for the file.
        s.now.positionSeconds = m_player.BytesToSeconds(channel, m_player.ChannelPosition(channel));
        s.now.paused = m_starter.paused();
    }
    return s;
}

void RoomKeeper::restore(bool fresh)
{
    m_enabled = true;
    m_positionTimer.start();
    // A kill in the middle of a save leaves its temporary file behind.
    for (const std::string& name : removeLeftoverTemporaries(QFile::encodeName(m_path).toStdString()))
        emit logAppended(QStringLiteral("\r\n已删除中断的保存留下的临时文件 %1").arg(QFile::decodeName(name.c_str())));
    // With fresh, loading is skipped but saving stays on, so the first change overwrites the saved
    // file with the empty room.
    if (fresh) {
        emit logAppended(QStringLiteral("\r\n以空房间启动（--fresh），未读取上次保存的已点歌曲"));
        return;
    }
    const RoomStateFile::LoadResult loaded = RoomStateFile::load(m_path);
    switch (loaded.status) {
    // No file: start empty and log nothing.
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
    // Waiting rows are appended before the resumed request is inserted at row 0, and rows is
    // counted in between, so the log counts only the waiting rows.
    for (const RoomState::Row& row : state.queue) {
        QueueEntry e;
        e.columns = row.columns;
        e.owner = restoredOwner(row.owner);
        queue->append(e);
    }
    const int rows = queue->size();

    // The channel first: switching random play on may start the radio.
    const int channel = radioChannelPosition(state.radioChannel);
    // A saved channel that is not found (negative position) leaves the current channel as it is.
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
        // resumeRow gets the id that the inserted row has in the queue.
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
    // Recent songs are restored against the rules' current time.
    if (m_rules)
        m_rules->recent().restore(state.recent, m_rules->now());
    // This is emitted for every loaded file; a file without rules yields the default, rules-off
    // settings.
    emit queueRulesRestored(state.rules);
}

} // namespace lirune::server
