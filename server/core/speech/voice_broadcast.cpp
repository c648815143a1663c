/*
 * Speaks texts by synthesising each on a thread-pool worker and playing the result back on this
 * object's thread. Every speak takes a new sequence number, and play accepts a result only if its
 * number is above the last one played. Each utterance gets its own file in the private folder; the
 * previous file goes when a new one starts, the current one when its channel stops or the
 * broadcast closes.
 */
#include "server/core/speech/voice_broadcast.h"

#include <QFile>
#include <QFuture>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

namespace lirune::server {

VoiceBroadcast::VoiceBroadcast(QObject* parent) : QObject(parent)
{
    // Played to its end: the file is no longer needed.
    connect(&m_player, &AudioPlayer::changed, this, [this] {
        if (!m_file.isEmpty() && m_player.ChannelState(m_channel) == AudioEngine::State::Stopped)
            removeFile();
    });
}

VoiceBroadcast::~VoiceBroadcast()
{
    close();
}

bool VoiceBroadcast::open()
{
    return m_dir.isValid() && m_player.InitDevice();
}

void VoiceBroadcast::close()
{
    ++m_sequence; // results still being synthesised are dropped
    // Equal counters make play reject every sequence issued so far, e.g. a result for 7 still
    // pending when close sets both to 7.
    m_latestPlayed = m_sequence;
    m_player.FreeDevice();
    m_channel = 0;
    removeFile();
}

bool VoiceBroadcast::playing() const
{
    return m_player.ChannelState(m_channel) != AudioEngine::State::Stopped;
}

void VoiceBroadcast::speak(const QString& text, const QString& voice)
{
    if (!m_engine)
        return;
    const int sequence = ++m_sequence;
    // Copied so the worker keeps this engine alive even if setEngine replaces it meanwhile.
    std::shared_ptr<SpeechEngine> engine = m_engine;
    QtConcurrent::run([engine, t = text.toStdString(), v = voice.toStdString()] {
        return engine->synthesize(t, v);
    }).then(this, [this, sequence, text, voice](const SpeechAudio& audio) { play(sequence, text, voice, audio); });
}

void VoiceBroadcast::play(int sequence, const QString& text, const QString& voice, const SpeechAudio& audio)
{
    // An older utterance that finished synthesising late does not cut off a newer one.
    if (sequence <= m_latestPlayed)
        return;
    // A failed result leaves m_latestPlayed as it was, so an older result arriving afterwards can
    // still play.
    if (audio.bytes.empty() || !m_player.deviceOpen()) {
        emit failed(text, voice);
        return;
    }
    m_latestPlayed = sequence;
    // Created exclusively, readable only by us.
    QTemporaryFile file(m_dir.filePath(QStringLiteral("speech-XXXXXX.") + QString::fromStdString(audio.suffix)));
    file.setAutoRemove(false);
    if (!file.open() || file.write(audio.bytes.data(), static_cast<qint64>(audio.bytes.size())) !=
                            static_cast<qint64>(audio.bytes.size())) {
        file.remove();
        emit failed(text, voice);
        return;
    }
    file.close();
    const QString previous = m_file;
    m_file = file.fileName();
    m_channel = m_player.CreateStream(m_file.toStdString());
    m_player.PlayChannel(m_channel, false);
    if (!previous.isEmpty())
        QFile::remove(previous);
    ++m_played;
    emit started(text, voice);
}

void VoiceBroadcast::removeFile()
{
    if (m_file.isEmpty())
        return;
    QFile::remove(m_file);
    m_file.clear();
}

} // namespace lirune::server
