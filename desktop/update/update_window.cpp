/*
 * A fixed-size dialog laid out by hand: a gradient header with the title and published version,
 * then the notes and two buttons. A hidden progress bar and busy label replace the buttons while
 * downloading. Pressing the first button runs update::DownloadUpdate on a runner, by default the
 * global thread pool, sharing one DownloadProgress with it; a one-second timer turns those
 * counters into the title and bar. The result returns on the GUI thread to finished, which reports
 * through tell and then either asks to quit or restores the buttons. Replaceable runner and
 * messenger let tests avoid threads and message boxes.
 */
#include "update_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

namespace lirune::desktop {

namespace {

// The object name ties the label to its rule in kStyle.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The rules select widgets by the object names set below, so renaming a widget drops its styling.
const char* const kStyle = R"(
lirune--desktop--UpdateWindow { background: #FFFFFF; }
QLabel#透明标签1 { color: #FFFFFF; font-size: 15px; }
QLabel#透明标签4, QLabel#透明标签5 { color: #FFFFFF; font-size: 40px; font-weight: bold; }
QLabel#标签1 { color: #334155; font-size: 13px; }
QLabel#透明标签7 { color: #64748B; font-size: 12px; }
QWidget#header { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #2563EB, stop:1 #06B6D4); }
QPushButton#图形按钮1 { background: #2563EB; color: white; border: none; border-radius: 18px; font-size: 14px; }
QPushButton#图形按钮1:hover { background: #1D4ED8; }
QPushButton#图形按钮2 { background: #F1F5F9; color: #334155; border: none; border-radius: 18px; font-size: 14px; }
QPushButton#图形按钮2:hover { background: #E2E8F0; }
QProgressBar { border: none; border-radius: 12px; background: #E2E8F0; color: #1E293B; text-align: center; }
QProgressBar::chunk { border-radius: 12px; background: #2563EB; }
)";

} // namespace

UpdateWindow::UpdateWindow(update::Program program, const update::UpdateDescription& description, QWidget* parent)
    : QDialog(parent), m_program(program), m_description(description), m_folder(QDir::currentPath()),
      m_progress(std::make_shared<update::DownloadProgress>())
{
    setObjectName(QStringLiteral("UpdateWindow"));
    setWindowTitle(QStringLiteral("发现新版本"));
    setFixedSize(340, 438);
    setStyleSheet(QString::fromUtf8(kStyle));

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setGeometry(0, 0, 340, 150);
    m_title =
        makeLabel(header, QStringLiteral("透明标签1"), QStringLiteral("发现新版本........"), QRect(20, 14, 300, 24));
    makeLabel(header, QStringLiteral("透明标签4"), QStringLiteral("V"), QRect(100, 56, 40, 60));
    makeLabel(header, QStringLiteral("透明标签5"), QString::fromStdString(description.newestVersion),
              QRect(136, 56, 180, 60));
    // The own version, kept out of sight.
    makeLabel(this, QStringLiteral("透明标签2"), QString::fromStdString(std::string(update::ProductVersion)),
              QRect(0, 500, 60, 20));

    QString notes;
    for (const std::string& line : update::NoteLines(description.notes))
        notes += QString::fromStdString(line) + QStringLiteral("\r\n");
    auto* text = makeLabel(this, QStringLiteral("标签1"), notes, QRect(50, 166, 240, 128));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);

    m_start = makeButton(this, QStringLiteral("图形按钮1"), QStringLiteral("立即更新"), QRect(50, 330, 110, 36));
    m_quit = makeButton(this, QStringLiteral("图形按钮2"), QStringLiteral("退出程序"), QRect(180, 330, 110, 36));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("进度条"));
    // The bar sits over the buttons' area; only one of the two is visible at a time.
    m_bar->setGeometry(42, 330, 256, 24);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->hide();
    m_busy = makeLabel(this, QStringLiteral("透明标签7"), QStringLiteral("新版本正在努力的更新中，请稍等"),
                       QRect(42, 366, 256, 24));
    m_busy->setAlignment(Qt::AlignCenter);
    m_busy->hide();

    connect(m_start, &QPushButton::clicked, this, &UpdateWindow::DownloadUpdate);
    connect(m_quit, &QPushButton::clicked, this, &UpdateWindow::quitRequested);

    // Runs from the window's creation, before any download too.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("时钟"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &UpdateWindow::tick);
    m_timer->start();
}

// The progress object is shared, so a worker that is still running keeps it alive after the window
// is gone.
UpdateWindow::~UpdateWindow()
{
    // A download still running stops; its partial file is removed.
    m_progress->cancel = true;
}

void UpdateWindow::DownloadUpdate()
{
    m_bar->show();
    m_busy->show();
    m_start->hide();
    m_quit->hide();
    // The counters are reset so that a retry after a failure starts from zero instead of adding to
    // the last attempt's count.
    m_progress->received = 0;
    m_progress->total = 0;
    m_progress->cancel = false;

    // The work lambda copies the shared_ptr and plain strings, never this, so it can outlive the
    // window.
    auto progress = m_progress;
    const std::string url = m_description.downloadUrl;
    const std::string version = m_description.newestVersion;
    const std::string folder = QFile::encodeName(m_folder).toStdString();
    const update::Program program = m_program;
    Work work = [=](std::function<bool()> stopRequested) {
        progress->stopRequested = std::move(stopRequested);
        return update::DownloadUpdate(url, folder, program, version, *progress);
    };
    // QPointer becomes null when the window is destroyed, so a late result is dropped instead of
    // touching a deleted object.
    QPointer<UpdateWindow> self(this);
    auto done = [self](update::DownloadResult result) {
        if (self)
            self->finished(result);
    };
    if (m_runner) {
        m_runner(work, done);
        return;
    }
    // The default runner passes an empty stopRequested, so only cancel can stop this download, and
    // it queues done onto the window's thread.
    QThreadPool::globalInstance()->start([work, done, self] {
        update::DownloadResult result = work({});
        if (self)
            QMetaObject::invokeMethod(
                self, [done, result] { done(result); }, Qt::QueuedConnection);
    });
}

void UpdateWindow::tick()
{
    int percent = 0;
    m_title->setText(QString::fromStdString(update::ProgressTitle(m_progress->received, m_progress->total, &percent)));
    // Clamping keeps the bar within its range when received exceeds the announced total.
    m_bar->setValue(std::clamp(percent, 0, 100));
}

QString UpdateWindow::title() const
{
    return m_title->text();
}

int UpdateWindow::progressValue() const
{
    return m_bar->value();
}

void UpdateWindow::finished(const update::DownloadResult& result)
{
    if (result.ok) {
        // A last tick shows the final percentage at once instead of waiting up to a second.
        tick();
        tell(QStringLiteral("更新完成"), [this] { emit quitRequested(); });
        return;
    }
    // The reason goes only to standard error; the user sees just the short failure message.
    std::fprintf(stderr, "%s\n", result.error.c_str());
    tell(QStringLiteral("更新失败！"), {});
    // The user may try again or leave.
    m_bar->hide();
    m_busy->hide();
    m_start->show();
    m_quit->show();
}

void UpdateWindow::tell(const QString& text, std::function<void()> done)
{
    if (m_messenger) {
        m_messenger(text, std::move(done));
        return;
    }
    // The box opens window-modal and is deleted when closed; done runs on its finished signal,
    // whichever way it was closed.
    auto* box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (done)
        connect(box, &QMessageBox::finished, this, [done] { done(); });
    box->open();
}

} // namespace lirune::desktop
