/*
 * Runs one update check after the client-settings start step and acts on the outcome. The check
 * runs through WebTasks, and handleResult then logs the result, shows prompts or the announcement,
 * stores the administrator description, and opens the update window once the main window is
 * visible. checked() is emitted after every outcome. A QPointer keeps at most one update window
 * open at a time.
 */
#include "update_controller.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>

#include "chat_image.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_context.h"
#include "client_features.h"
#include "client_hooks.h"
#include "main_window.h"
#include "personal_page.h"
#include "prompts.h"
#include "settings_drawer.h"
#include "update_window.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

using Outcome = update::UpdateCheckResult::Outcome;

// A description file is a few lines.
constexpr WebTasks::Limits kCheckLimits{15000, 1024 * 1024};

// fromStdString reads the bytes as UTF-8.
QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

// The check is hooked to the client-settings step, so the address field already holds the stored
// server.
UpdateController::UpdateController(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    // Started once pz.ini has named the server: its catalogue is the
    // default update host.
    m_ctx.hooks->onStart(StartStep::ClientSettings, [this] { startCheck(); });
}

void UpdateController::startCheck()
{
    // The update base comes from the options for the trimmed address field; an empty base means no
    // host, so only a log line is written.
    const QString base =
        m_ctx.options.updateBaseFor(m_ctx.window->chatPage()->settingsDrawer->address->text().trimmed());
    if (base.isEmpty()) {
        std::fprintf(stderr, "lirune-client: 更新检查：未配置更新地址\n");
        return;
    }
    const std::string host = base.toStdString();
    // The host is captured as a std::string copy for the worker. The result lambda runs with this
    // as context.
    m_ctx.web->run<update::UpdateCheckResult>(
        QStringLiteral("update-check"), kCheckLimits,
        [host](WebJob&) { return update::CheckForUpdate(host, update::Program::Client); },
        [this](update::UpdateCheckResult result) { handleResult(result); }, this);
}

void UpdateController::handleResult(const update::UpdateCheckResult& result)
{
    // The log line is printed for every outcome, before any prompt.
    std::fprintf(stderr, "lirune-client: %s\n", result.logLine.c_str());
    const update::UpdateDescription& d = result.description;
    switch (result.outcome) {
    case Outcome::Unreachable:
    case Outcome::NoFile:
        break; // the log line is all: nothing published, or no host
    case Outcome::NoVersion:
        // The administrator description is still stored even though the version is missing.
        m_ctx.prompts->message(QString(), QStringLiteral("更新失效请联系作者"), Prompts::Icon::None);
        storeAdministrator(d);
        break;
    case Outcome::Older:
        m_ctx.prompts->message(QString(), QStringLiteral("当前版本已是最新"), Prompts::Icon::None);
        break;
    case Outcome::Same:
    case Outcome::Newer:
        // Same and Newer both show the announcement and store the administrator; only Newer opens
        // the window.
        m_ctx.window->personalPage()->announcement->setText(text(d.announcement));
        if (result.outcome == Outcome::Newer)
            openWindowWhenShown(d);
        storeAdministrator(d);
        break;
    }
    emit checked();
}

void UpdateController::storeAdministrator(const update::UpdateDescription& d)
{
    // Kept for administrator(), whatever the greeting holds.
    m_admin = d;
    // The avatar window's recommended-site link: kept for a window made
    // later, and applied to one that exists.
    m_ctx.recommendedSiteShown = d.showRecommendedSite;
    // Found by object name, so only a label that exists now is updated; later windows read
    // recommendedSiteShown.
    if (auto* link = m_ctx.window->findChild<QLabel*>(QStringLiteral("透明标签3")))
        link->setVisible(d.showRecommendedSite);
    // No name means no greeting is added.
    if (d.adminName.empty())
        return;
    // The greeting from the administrator, with the administrator's picture
    // once it has arrived.
    m_ctx.chat->AddMessage(text(d.adminName), ChatImage::fromUrl(text(d.adminAvatarUrl)), text(d.adminGreeting), 0,
                           false, false, 0, true);
    // Scrolls so the greeting just added is visible.
    m_ctx.chat->ScrollToEnd();
}

void UpdateController::openWindowWhenShown(const update::UpdateDescription& d)
{
    // A later call replaces the description the window will open with.
    m_pending = d;
    if (m_ctx.window->isVisible()) {
        openWindow();
        return;
    }
    // The filter is installed once, however many times this runs before the window shows.
    if (!m_waitingForWindow) {
        m_waitingForWindow = true;
        m_ctx.window->installEventFilter(this);
    }
}

bool UpdateController::eventFilter(QObject* watched, QEvent* event)
{
    // One-shot: the filter is removed at the first Show event.
    if (watched == m_ctx.window && event->type() == QEvent::Show && m_waitingForWindow) {
        m_waitingForWindow = false;
        m_ctx.window->removeEventFilter(this);
        // Queued so the window opens after the Show event has been handled.
        QMetaObject::invokeMethod(this, &UpdateController::openWindow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void UpdateController::openWindow()
{
    // While a window is open, another result does not create a second one.
    if (m_window)
        return;
    m_window = new desktop::UpdateWindow(update::Program::Client, m_pending, m_ctx.window);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->setMessenger([this](const QString& message, std::function<void()> done) {
        m_ctx.prompts->message(QString(), message, Prompts::Icon::None, std::move(done));
    });
    // The download runs on WebTasks and polls the job's cancel flag. m_window is the context, so
    // `done` is dropped if the window has been deleted.
    m_window->setRunner([this](desktop::UpdateWindow::Work work, std::function<void(update::DownloadResult)> done) {
        // The helper's cancellation (the program ending) stops the download.
        m_ctx.web->run<update::DownloadResult>(
            QStringLiteral("update-download"), WebTasks::kDownload,
            [work](WebJob& job) { return work([&job] { return job.cancelled(); }); }, std::move(done), m_window);
    });
    connect(m_window, &desktop::UpdateWindow::quitRequested, this, [this] {
        // `leave` may be unset, in which case the request does nothing.
        if (m_ctx.leave)
            m_ctx.leave();
    });
    m_window->open();
}

void InstallUpdate(ClientContext& ctx, QObject* owner)
{
    // The controller is owned by `owner` through QObject parenting; no pointer is kept.
    new UpdateController(ctx, owner);
}

} // namespace lirune::client
