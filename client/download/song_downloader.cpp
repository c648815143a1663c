#include "song_downloader.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "client_context.h"
#include "client_features.h"
#include "client_hooks.h"
#include "song_actions.h"
#include "http_limits.h"
#include "prompts.h"
#include "safe_file_name.h"
#include "song_file.h"
#include "song_rows.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

enum class Outcome { Saved, NoAddress, Failed };

struct Result {
    Outcome outcome = Outcome::Failed;
    QString file;
};

// Bounds of the address lookup inside a download's run (which has none).
HttpLimits addressLimits()
{
    HttpLimits l;
    l.deadline = HttpLimits::Clock::now() + std::chrono::milliseconds(WebTasks::kPage.deadlineMs);
    l.maxBytes = WebTasks::kPage.maxBytes;
    return l;
}

} // namespace

SongDownloader::SongDownloader(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_folder(defaultFolder())
{
    if (ctx.hooks)
        ctx.hooks->onExit(ExitPath::CloseButton, [this] { stopAll(); });
}

void SongDownloader::stopAll()
{
    if (m_running == 0)
        return;
    // The workers drop their temporary files as they stop; other web work
    // is of no use to a process about to end either.
    m_ctx.web->cancelAll();
    m_ctx.web->waitForWorkers();
}

QString SongDownloader::desktopFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() || !QDir(desktop).exists() ? QString() : desktop;
}

QString SongDownloader::defaultFolder()
{
    QString desktop = desktopFolder();
    if (desktop.isEmpty())
        desktop = QDir::homePath();
    return QDir(desktop).filePath(QStringLiteral("下载的歌曲"));
}

void SongDownloader::DownloadSong(QTreeWidget* list, QLabel* statusLabel)
{
    const std::optional<SongRow> row = SelectedSong(list);
    if (!row)
        return;
    QDir().mkpath(m_folder);
    const QString folder = m_folder;
    const QString base = SongFileBase(row->name, row->artists);
    const MusicApi api = CatalogueApi(m_ctx);
    QPointer<QLabel> status = statusLabel;
    const QString title = row->name;
    // The label lends itself to the progress; the page's own text (a song
    // count, a search total) comes back when the download ends.
    const QString before = status ? status->text() : QString();
    auto shown = std::make_shared<QString>();
    ++m_running;
    m_ctx.web->run<Result>(
        QString(), WebTasks::kDownload,
        [api, id = row->id.toStdString(), folder, base](WebJob& job) {
            std::string url;
            {
                ScopedHttpLimits bounds(addressLimits());
                url = api.GetSongUrl(id, DefaultBitrate);
            }
            if (url.empty())
                return Result{Outcome::NoAddress, {}};
            // The song's kind is known once its answer has come: the body goes
            // to a temporary file of the folder (made exclusively), renamed to
            // its name only when the whole body came.
            QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".下载中-XXXXXX")));
            if (!file.open())
                return Result{Outcome::Failed, {}};
            const HttpStreamResult got = HttpGetStream(
                url,
                [&file](std::string_view piece) {
                    return file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
                },
                [&job](std::int64_t received, std::int64_t total) { job.progress(received, total); });
            if (!got.ok || job.cancelled() || !file.flush())
                return Result{Outcome::Failed, {}}; // the temporary file goes with `file`
            const QString suffix =
                SongFileSuffix(QString::fromStdString(got.contentType), QString::fromStdString(url));
            const QString target = QDir(folder).filePath(SafeFileName(base, suffix));
            // Over an older file of the same name in one step.
            std::error_code error;
            std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                                    QFile::encodeName(target).toStdString(), error);
            if (error)
                return Result{Outcome::Failed, {}};
            file.setAutoRemove(false);
            return Result{Outcome::Saved, target};
        },
        [this, status, before, shown](Result r) {
            --m_running;
            if (status && !shown->isEmpty() && status->text() == *shown)
                status->setText(before);
            switch (r.outcome) {
            case Outcome::NoAddress:
                m_ctx.prompts->message(QString(), QStringLiteral("当前歌曲无法下载！"), Prompts::Icon::None);
                break;
            case Outcome::Failed:
                m_ctx.prompts->message(QStringLiteral("错误！"), QStringLiteral("歌曲下载失败！"),
                                       Prompts::Icon::Error);
                break;
            case Outcome::Saved:
                m_ctx.prompts->message(QString(), DownloadedMessage(QFileInfo(r.file).path(), desktopFolder()),
                                       Prompts::Icon::None);
                break;
            }
            emit finished(r.file);
        },
        this,
        [status, title, shown](qint64 received, qint64 total) {
            if (!status)
                return;
            QString text = QStringLiteral("正在下载《") + title + QStringLiteral("》");
            if (total > 0)
                text += QStringLiteral(" %1%").arg(received * 100 / total);
            else
                text += QStringLiteral(" %1 KB").arg(received / 1024);
            status->setText(text);
            *shown = text;
        });
}

void InstallDownloads(ClientContext& ctx, QObject* owner)
{
    auto* downloader = new SongDownloader(ctx, owner);
    QObject::connect(ctx.songs, &SongActions::download, downloader, &SongDownloader::DownloadSong);
}

} // namespace lirune::client
