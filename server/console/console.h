#pragma once
// The operator's console of a headless server: one command per line on
// standard input, each acting like the window control it stands for. The
// commands themselves are the rows of console_commands.h.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

#include "server/core/operator_actions.h"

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

    // SIGINT and SIGTERM save the settings and exit like "quit", on this
    // object's thread; exitSignal tells when.
    void catchExitSignals();

signals:
    void exitSignal();

private:
    ServerCore* m_core;
    OperatorActions& m_actions;
    std::thread m_reader;
};

} // namespace lirune::server
