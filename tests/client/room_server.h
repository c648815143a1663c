#pragma once
// The real lirune-server, headless, on a free port of 127.0.0.1, driven by
// its operator console on standard input.
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "free_port.h"
#include "wait.h"

namespace lirune::client::test {

using lirune::test::freePort;

inline QString binDir()
{
    return qEnvironmentVariable("LIRUNE_BIN_DIR");
}

class RoomServer {
public:
    // `services`: the flags naming the catalogue and radio; by default an
    // address that answers nothing, so song starts fail fast and nothing
    // leaves this machine.
    bool start(QStringList services = {})
    {
        m_port = freePort();
        m_process.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-server")));
        if (services.isEmpty()) {
            const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
            services = {QStringLiteral("--music-api"), nowhere, QStringLiteral("--radio-api"), nowhere};
        }
        m_process.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--port"),
                                           QString::number(m_port), QStringLiteral("--config-dir"), m_dir.path(),
                                           QStringLiteral("--web-port"), QStringLiteral("0")} +
                               services);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += QString::fromUtf8(m_process.readAll()); });
        return launch();
    }
    // Ends the server as its operator would ("quit") and waits for the end.
    bool stop()
    {
        command(QStringLiteral("quit"));
        return m_process.waitForFinished(15000);
    }
    // The same server again: same port, same settings.
    bool restart() { return launch(); }
    ~RoomServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    // One operator command; waits until the console has answered it.
    bool command(const QString& line, const QString& answer = {})
    {
        const int before = m_log.size();
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        if (answer.isEmpty())
            return true;
        return lirune::test::waitFor([&] { return m_log.indexOf(answer, before) >= 0; });
    }
    quint16 port() const { return m_port; }
    const QString& log() const { return m_log; }
    QProcess& process() { return m_process; }

private:
    bool launch()
    {
        const int from = m_log.size();
        m_process.start();
        return lirune::test::waitFor(
            [this, from] { return m_log.indexOf(QStringLiteral("服务端启动成功"), from) >= 0; },
            std::chrono::seconds(20));
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

} // namespace lirune::client::test
