/*
 * Runs the update check on a worker and turns its result into signals on this object's thread:
 * start hands CheckForUpdate to QtConcurrent, and a watcher parented to this object passes the
 * result to handle, which emits the log line, at most one message or offer, then finished.
 */
#include "server/core/update/server_update_check.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace lirune::server {

using Outcome = update::UpdateCheckResult::Outcome;

ServerUpdateCheck::ServerUpdateCheck(std::string updateBase, QObject* parent)
    : QObject(parent), m_base(std::move(updateBase))
{
}

void ServerUpdateCheck::start()
{
    // Start-up does not wait for the network.
    auto* watcher = new QFutureWatcher<update::UpdateCheckResult>(this);
    connect(watcher, &QFutureWatcher<update::UpdateCheckResult>::finished, this, [this, watcher] {
        handle(watcher->result());
        watcher->deleteLater();
    });
    // The lambda captures a copy of the base, so the worker reads no member of this object.
    const std::string base = m_base;
    watcher->setFuture(QtConcurrent::run([base] { return update::CheckForUpdate(base, update::Program::Server); }));
}

void ServerUpdateCheck::handle(const update::UpdateCheckResult& result)
{
    emit logAppended(QStringLiteral("\r\n") + QString::fromStdString(result.logLine));
    switch (result.outcome) {
    case Outcome::NoVersion:
        emit message(QStringLiteral("更新失效请联系作者"));
        break;
    case Outcome::Older:
        emit message(QStringLiteral("当前版本已是最新"));
        break;
    case Outcome::Newer:
        emit newerVersion(result.description);
        break;
    // These outcomes reach the operator only through the log line emitted above.
    case Outcome::Unreachable:
    case Outcome::NoFile:
    case Outcome::Same:
        break;
    }
    emit finished();
}

} // namespace lirune::server
