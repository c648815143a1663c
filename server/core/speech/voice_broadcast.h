#pragma once
// Speaking texts aloud over the music: the engine synthesises on a worker,
// the audio plays on a player of its own (the music is neither paused nor
// lowered), and a new utterance replaces one still playing. Speech files
// live in a private temporary folder and are removed once played.
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "server/core/audio/audio_player.h"
#include "server/core/speech/speech_engine.h"

namespace lirune::server {

class VoiceBroadcast : public QObject {
    Q_OBJECT
public:
    explicit VoiceBroadcast(QObject* parent = nullptr);
    ~VoiceBroadcast() override;

    void setEngine(std::shared_ptr<SpeechEngine> engine) { m_engine = std::move(engine); }
    SpeechEngine* engine() const { return m_engine.get(); }
    void setOutputOptions(const AudioOutputOptions& options) { m_player.setOutputOptions(options); }

    bool open();
    void close();

    // Synthesises and plays `text` with a voice code; returns at once.
    void speak(const QString& text, const QString& voice);

    int playedCount() const { return m_played; }
    QString folder() const { return m_dir.path(); }
    bool playing() const;

signals:
    // Playback of an utterance began.
    void started(const QString& text, const QString& voice);
    // The engine gave nothing to play.
    void failed(const QString& text, const QString& voice);

private:
    void play(int sequence, const QString& text, const QString& voice, const SpeechAudio& audio);
    void removeFile();

    std::shared_ptr<SpeechEngine> m_engine;
    AudioPlayer m_player;
    QTemporaryDir m_dir;
    QString m_file;
    ChannelHandle m_channel = 0;
    int m_sequence = 0;
    int m_latestPlayed = 0;
    int m_played = 0;
};

} // namespace lirune::server
