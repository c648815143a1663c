#pragma once
// The server's update check at start-up: fetches fwdgx.txt on a worker and
// tells the front end what to show. The window shows message boxes and the
// update window; the headless server writes the same into its log.
#include <QObject>
#include <QString>
#include <string>

#include "common/update/update_check.h"

namespace lirune::server {

class ServerUpdateCheck : public QObject {
    Q_OBJECT
public:
    // `updateBase` empty: no host configured, only a log line.
    explicit ServerUpdateCheck(std::string updateBase, QObject* parent = nullptr);

    void start();
    // Acts on a result: the log line, then the signals below.
    void handle(const update::UpdateCheckResult& result);

signals:
    // The check's line for the server's log.
    void logAppended(const QString& text);
    // "更新失效请联系作者" or "当前版本已是最新".
    void message(const QString& text);
    // A newer version is published: offer the update window.
    void newerVersion(const lirune::update::UpdateDescription& description);
    void finished();

private:
    std::string m_base;
};

} // namespace lirune::server
