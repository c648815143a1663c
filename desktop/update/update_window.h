#pragma once
// The update window both programs open when a newer version is published:
// the version, what changed, and the download with its progress, shown once
// a second. The download is verified and saved, never run.
#include <QDialog>
#include <functional>
#include <memory>

#include "update_description.h"
#include "update_download.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace lirune::desktop {

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    // The download; `stopRequested` is asked as it runs (true stops it).
    using Work = std::function<update::DownloadResult(std::function<bool()> stopRequested)>;
    // Runs `work` away from the GUI thread and `done` back on it.
    using Runner = std::function<void(Work work, std::function<void(update::DownloadResult)> done)>;
    // Shows a message; `done` runs once it is closed.
    using Messenger = std::function<void(const QString& text, std::function<void()> done)>;

    UpdateWindow(update::Program program, const update::UpdateDescription& description, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    void setRunner(Runner runner) { m_runner = std::move(runner); }
    void setMessenger(Messenger messenger) { m_messenger = std::move(messenger); }
    // Where the download is saved (default: the working directory).
    void setDownloadFolder(const QString& folder) { m_folder = folder; }

    // 图形按钮1: hides both buttons, shows the progress and starts the download.
    void DownloadUpdate();
    // The once-a-second tick of 时钟 (public for tests).
    void tick();

    QString title() const;
    int progressValue() const;
    const update::DownloadProgress& progress() const { return *m_progress; }

signals:
    // The program should end through its normal exit: 图形按钮2, or the
    // update is complete.
    void quitRequested();

private:
    void finished(const update::DownloadResult& result);
    void tell(const QString& text, std::function<void()> done);

    update::Program m_program;
    update::UpdateDescription m_description;
    QString m_folder;
    Runner m_runner;
    Messenger m_messenger;
    std::shared_ptr<update::DownloadProgress> m_progress;
    QLabel* m_title;
    QPushButton* m_start;
    QPushButton* m_quit;
    QProgressBar* m_bar;
    QLabel* m_busy;
    QTimer* m_timer;
};

} // namespace lirune::desktop
