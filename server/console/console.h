#pragma once
// The operator's console of a headless server: one command per line on
// standard input, each acting like the window control it stands for.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace lirune::server {

class ServerCore;

class OperatorConsole : public QObject {
    Q_OBJECT
public:
    explicit OperatorConsole(ServerCore* core, QObject* parent = nullptr);
    ~OperatorConsole() override;

    // Runs one command line; returns what to print (may be empty).
    QString handleLine(const QString& line);

    // Reads standard input on a thread of its own and runs each line on
    // this object's thread, printing the answers to standard output.
    void startReadingStdin();

    // What "qr" prints: how phones join (set when the web page runs).
    std::function<QString()> qrText;

    // SIGINT and SIGTERM emit exitSignal on this object's thread.
    void catchExitSignals();

signals:
    void exitSignal();

private:
    QString help() const;
    QString usersTable() const;
    int rowArgument(const QString& arg, QString* error) const;
    int queueRowArgument(const QString& arg, QString* error) const;
    QString queueTable() const;
    QString nowPlaying() const;
    // Null when `command` is not a playback command.
    QString playbackCommand(const QString& command, const QString& arg);

    ServerCore* m_core;
    std::thread m_reader;
};

} // namespace lirune::server
