#pragma once
// Pieces of the song feature tests: the generated demo library, the real
// lirune-catalog over it, and a recording proxy in front of a catalogue that
// shows which requests the client made (and can hold some unanswered).
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "http.h"
#include "raw_http_server.h"
#include "room_server.h"
#include "wait.h"
#include "web_tasks.h"

namespace lirune::client::test {

// The demo library of scripts/make-demo-library, made once per test program;
// empty when it could not be made.
inline QString demoLibrary()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        QProcess p;
        p.start(QDir(qEnvironmentVariable("LIRUNE_SOURCE_DIR")).filePath(QStringLiteral("scripts/make-demo-library")),
                {QDir(dir.path()).filePath(QStringLiteral("music"))});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }();
    return made ? QDir(dir.path()).filePath(QStringLiteral("music")) : QString();
}

// The real lirune-catalog on a free port of 127.0.0.1 over the demo library.
class CatalogueProcess {
public:
    bool start()
    {
        const QString library = demoLibrary();
        if (library.isEmpty())
            return false;
        m_process.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-catalog")));
        m_process.setArguments({QStringLiteral("--music-dir"), library, QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--db"),
                                QDir(m_dir.path()).filePath(QStringLiteral("index.sqlite"))});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        static const QRegularExpression address(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)"));
        return lirune::test::waitFor(
                   [&] {
                       m_log += QString::fromUtf8(m_process.readAll());
                       const auto m = address.match(m_log);
                       if (m.hasMatch())
                           m_base = m.captured(1);
                       return !m_base.isEmpty() || m_process.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(60)) &&
               !m_base.isEmpty();
    }
    ~CatalogueProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    const QString& base() const { return m_base; }
    const QString& log() const { return m_log; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_log;
    QString m_base;
};

// One catalogue for the whole test program (it indexes the library once),
// stopped when the application object goes; null when it did not start.
inline CatalogueProcess* sharedCatalogue()
{
    static CatalogueProcess* process = [] {
        static CatalogueProcess* owned = new CatalogueProcess;
        qAddPostRoutine([] { delete owned; });
        return owned->start() ? owned : nullptr;
    }();
    return process;
}

// Forwards every GET to `target` and records the request targets. Requests
// whose target contains one of the held texts are never answered; those
// that contain a gated text wait until the gate opens.
class RecordingProxy {
public:
    explicit RecordingProxy(std::string target)
        : m_target(std::move(target)), m_server([this](const lirune::test::RawRequest& r) {
              const std::string path = r.target();
              {
                  std::unique_lock lock(m_mutex);
                  m_targets.push_back(path);
                  for (const std::string& held : m_held)
                      if (path.find(held) != std::string::npos)
                          return std::optional<std::string>();
                  m_gateChanged.wait(lock, [&] {
                      for (const std::string& gated : m_gated)
                          if (path.find(gated) != std::string::npos)
                              return false;
                      return true;
                  });
              }
              HttpRequestOptions o;
              o.url = m_target + path;
              const Bytes body = HttpRequest(o);
              return std::optional<std::string>(lirune::test::httpResponse(o.statusCode ? o.statusCode : 502, body));
          })
    {
    }
    ~RecordingProxy()
    {
        {
            std::lock_guard lock(m_mutex);
            m_gated.clear();
        }
        m_gateChanged.notify_all();
    }
    QString base() const { return QString::fromStdString(m_server.base()); }
    // Requests whose target contains `text` wait until open(text), then go on.
    void gate(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_gated.insert(text);
    }
    void open(const std::string& text)
    {
        {
            std::lock_guard lock(m_mutex);
            m_gated.erase(text);
        }
        m_gateChanged.notify_all();
    }
    void hold(const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(text);
    }
    // The targets asked for whose path starts with `prefix`.
    std::vector<std::string> targets(const std::string& prefix) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& t : m_targets)
            if (t.rfind(prefix, 0) == 0)
                out.push_back(t);
        return out;
    }

private:
    std::string m_target;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::set<std::string> m_held;
    std::set<std::string> m_gated;
    std::condition_variable m_gateChanged;
    lirune::test::RawHttpServer m_server;
};

// Column `column` of every row of a list.
inline QStringList columnOf(const QTreeWidget* list, int column = 0)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

inline void selectRow(QTreeWidget* list, int row)
{
    list->clearSelection();
    list->topLevelItem(row)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(row));
}

} // namespace lirune::client::test
