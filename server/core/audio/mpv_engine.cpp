#include "server/core/audio/mpv_engine.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mpv/client.h>

#include "common/mpv_quiet_player.h"

namespace lirune::server {

namespace {

enum ReplyId : uint64_t { kPause = 1, kPausedForCache, kTimePos, kDuration, kSeek };

void setOption(mpv_handle* mpv, const char* name, const std::string& value)
{
    mpv_set_option_string(mpv, name, value.c_str());
}

} // namespace

MpvEngine::MpvEngine(QObject* parent) : QObject(parent) {}

MpvEngine::~MpvEngine()
{
    close();
}

bool MpvEngine::open(const AudioOutputOptions& options)
{
    if (m_mpv)
        return true;
    m_mpv = createQuietPlayer();
    if (!m_mpv)
        return false;
    setOption(m_mpv, "audio-samplerate", "44100");
    if (options.output.rfind("pcm:", 0) == 0) {
        // The output closes whenever playback stops (between songs), so the
        // file is appended to, without a header, in one fixed format.
        setOption(m_mpv, "ao", "pcm");
        setOption(m_mpv, "ao-pcm-file", options.output.substr(4));
        setOption(m_mpv, "ao-pcm-waveheader", "no");
        setOption(m_mpv, "ao-pcm-append", "yes");
        setOption(m_mpv, "audio-format", "float");
        setOption(m_mpv, "audio-channels", "stereo");
    } else if (!options.output.empty()) {
        setOption(m_mpv, "ao", options.output);
    }
    if (options.output == "null" && options.untimed)
        setOption(m_mpv, "ao-null-untimed", "yes");
    if (options.speed != 1.0) {
        setOption(m_mpv, "speed", std::to_string(options.speed));
        setOption(m_mpv, "audio-pitch-correction", "no");
    }
    if (mpv_initialize(m_mpv) < 0) {
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return false;
    }
    mpv_observe_property(m_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    QPointer<MpvEngine> self(this);
    mpv_set_wakeup_callback(
        m_mpv,
        [](void* ctx) {
            // Called on libmpv's threads: only queue the drain.
            auto* engine = static_cast<MpvEngine*>(ctx);
            QMetaObject::invokeMethod(engine, &MpvEngine::drainEvents, Qt::QueuedConnection);
        },
        this);
    m_ended = true;
    m_currentEntry = -1;
    m_level = {};
    return true;
}

void MpvEngine::close()
{
    if (!m_mpv)
        return;
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    mpv_terminate_destroy(m_mpv);
    m_mpv = nullptr;
    m_currentEntry = -1;
    m_ended = true;
    m_fileLoaded = false;
    m_position = 0;
    m_seeksInFlight = 0;
    m_duration = 0;
}

namespace {

mpv_node nodeText(const char* text)
{
    mpv_node n;
    n.format = MPV_FORMAT_STRING;
    n.u.string = const_cast<char*>(text);
    return n;
}

} // namespace

bool MpvEngine::load(const std::string& source, bool paused, double startSeconds)
{
    if (!m_mpv || source.empty())
        return false;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
    m_paused = paused;
    // Named arguments: the position of loadfile's options differs between
    // libmpv versions. A seek right after loading would be refused; the
    // start option applies as the source opens.
    const std::string start = "start=" + std::to_string(std::max(0.0, startSeconds));
    mpv_node values[] = {nodeText("loadfile"), nodeText(source.c_str()), nodeText("replace"), nodeText(start.c_str())};
    char* keys[] = {const_cast<char*>("name"), const_cast<char*>("url"), const_cast<char*>("flags"),
                    const_cast<char*>("options")};
    mpv_node_list args{startSeconds > 0 ? 4 : 3, values, keys};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &args;
    mpv_node result;
    if (mpv_command_node(m_mpv, &command, &result) < 0)
        return false;
    long long entry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP)
        for (int i = 0; i < result.u.list->num; ++i)
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                entry = result.u.list->values[i].u.int64;
    mpv_free_node_contents(&result);
    m_currentEntry = entry;
    m_ended = false;
    m_endedAtEof = false;
    m_fileLoaded = false;
    m_position = 0;
    m_seeksInFlight = 0;
    m_duration = 0;
    return true;
}

void MpvEngine::setPaused(bool paused)
{
    if (!m_mpv)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
    m_paused = paused;
}

void MpvEngine::stop()
{
    if (!m_mpv)
        return;
    const char* cmd[] = {"stop", nullptr};
    mpv_command(m_mpv, cmd);
    // Stopped now, not when the event arrives: the caller may start the next
    // source at once.
    m_ended = true;
}

void MpvEngine::seek(double seconds)
{
    if (!m_mpv || m_ended)
        return;
    const std::string target = std::to_string(seconds);
    const char* cmd[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    if (mpv_command_async(m_mpv, kSeek, cmd) < 0)
        return;
    ++m_seeksInFlight;
    m_position = seconds;
}

void MpvEngine::setLevel(const AudioLevel& level)
{
    // Changing the filter chain rebuilds it; an unchanged level leaves it be.
    if (!m_mpv || level == m_level)
        return;
    std::string filter;
    if (level.dynamic) {
        // Peaks held at the ceiling and the level near the target, the gain
        // following over about three seconds (a longer window leaves short
        // songs untouched).
        char filterText[96];
        std::snprintf(filterText, sizeof filterText, "lavfi=[dynaudnorm=f=300:g=11:p=%.4f:r=%.4f]",
                      std::pow(10.0, kPeakCeilingDb / 20), std::pow(10.0, level.dynamicTarget / 20));
        filter = filterText;
    } else if (level.gainDb != 0) {
        char gain[32];
        std::snprintf(gain, sizeof gain, "%.2f", level.gainDb);
        filter = std::string("lavfi=[volume=") + gain + "dB]";
    }
    if (mpv_set_property_string(m_mpv, "af", filter.c_str()) >= 0)
        m_level = level;
}

double MpvEngine::position() const
{
    return m_ended && m_endedAtEof ? m_duration : m_position;
}

double MpvEngine::livePosition() const
{
    if (!m_mpv || m_ended || !m_fileLoaded || m_seeksInFlight > 0)
        return position();
    // audio-pts is worked out when asked, from what the output still holds;
    // time-pos moves only as the output is fed.
    double pts = 0;
    if (mpv_get_property(m_mpv, "audio-pts", MPV_FORMAT_DOUBLE, &pts) < 0)
        return position();
    return std::max(0.0, pts);
}

AudioEngine::State MpvEngine::state() const
{
    if (!m_mpv)
        return State::Stopped;
    if (m_ended)
        return State::Stopped;
    if (m_paused)
        return State::Paused;
    if (m_pausedForCache || !m_fileLoaded)
        return State::Stalled;
    return State::Playing;
}

void MpvEngine::drainEvents()
{
    if (!m_mpv)
        return;
    for (;;) {
        mpv_event* ev = mpv_wait_event(m_mpv, 0);
        if (!ev || ev->event_id == MPV_EVENT_NONE)
            break;
        // A source that starts and ends within one batch (a short file on
        // an output faster than real time) still shows that it played.
        const State before = state();
        handleEvent(*ev);
        if (onChanged && state() != before)
            onChanged();
    }
    if (onChanged)
        onChanged();
}

void MpvEngine::handleEvent(const mpv_event& ev)
{
    switch (ev.event_id) {
    case MPV_EVENT_START_FILE:
        m_lastStartedEntry = static_cast<const mpv_event_start_file*>(ev.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        // Loaded: the source that started last.
        if (m_lastStartedEntry == m_currentEntry)
            m_fileLoaded = true;
        break;
    case MPV_EVENT_COMMAND_REPLY:
        // A refused seek never lands.
        if (ev.reply_userdata == kSeek && ev.error < 0 && m_seeksInFlight > 0)
            --m_seeksInFlight;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // Playback goes on from where the seeks took it.
        m_seeksInFlight = 0;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* e = static_cast<const mpv_event_end_file*>(ev.data);
        if (e->playlist_entry_id != m_currentEntry)
            break; // a source we already replaced
        m_ended = true;
        m_endedAtEof = e->reason == MPV_END_FILE_REASON_EOF;
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(ev.data);
        // MPV_FORMAT_NONE: the property has no value right now.
        const bool has = p->format != MPV_FORMAT_NONE && p->data;
        switch (ev.reply_userdata) {
        case kPause:
            m_paused = has && *static_cast<int*>(p->data) != 0;
            break;
        case kPausedForCache:
            m_pausedForCache = has && *static_cast<int*>(p->data) != 0;
            break;
        case kTimePos:
            if (has && m_seeksInFlight == 0)
                m_position = *static_cast<double*>(p->data);
            break;
        case kDuration:
            if (has)
                m_duration = *static_cast<double*>(p->data);
            break;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace lirune::server
