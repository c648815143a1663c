// The server window's side of the update check: message boxes, and the
// update window whose quit button leaves through the normal exit.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "desktop/update/update_window.h"
#include "server/core/update/server_update_check.h"
#include "server/gui/server_window.h"
#include "server/gui/update_prompts.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using Outcome = update::UpdateCheckResult::Outcome;

namespace {

// Puts a ServerUpdateCheck in front of a shown ServerWindow: the check's log lines go to the
// core's log, and AttachUpdatePrompts connects the window's message boxes and update window to it.
// Tests feed made-up results straight to handle().
class UpdatePromptsTest : public ServerFixture {
protected:
    std::unique_ptr<ServerWindow> window;
    std::unique_ptr<ServerUpdateCheck> check;
    void SetUp() override
    {
        core = std::make_unique<ServerCore>(options());
        window = std::make_unique<ServerWindow>(core.get());
        window->show();
        core->initialize();
        check = std::make_unique<ServerUpdateCheck>(std::string());
        QObject::connect(check.get(), &ServerUpdateCheck::logAppended, core.get(), &ServerCore::appendLog);
        AttachUpdatePrompts(check.get(), window.get());
    }
    void TearDown() override
    {
        // The check is reset first and then the window, both before the fixture's own teardown,
        // the reverse of the order SetUp made them in.
        check.reset();
        window.reset();
        ServerFixture::TearDown();
    }
    static update::UpdateCheckResult result(Outcome outcome)
    {
        update::UpdateCheckResult r;
        r.outcome = outcome;
        r.logLine = "更新检查：测试";
        // Only a Newer result carries a version number; the notes use | between lines.
        r.description.newestVersion = outcome == Outcome::Newer ? "4.6" : "";
        r.description.notes = "服务端修复|更快的启动";
        return r;
    }
    QStringList boxes() const
    {
        QStringList out;
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible())
                out << box->text();
        return out;
    }
};

} // namespace

TEST_F(UpdatePromptsTest, MessagesAndLogLines)
{
    check->handle(result(Outcome::NoVersion));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("更新失效请联系作者")});
    EXPECT_TRUE(core->logText().contains(QStringLiteral("更新检查：测试")));
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        box->close();
    check->handle(result(Outcome::Older));
    EXPECT_TRUE(boxes().contains(QStringLiteral("当前版本已是最新")));
    // These three outcomes show neither a box nor the update window; earlier boxes are closed
    // first so that any new one would be seen.
    for (Outcome quiet : {Outcome::Unreachable, Outcome::NoFile, Outcome::Same}) {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            box->close();
        check->handle(result(quiet));
        EXPECT_TRUE(boxes().isEmpty());
        EXPECT_EQ(window->findChild<desktop::UpdateWindow*>(), nullptr);
    }
}

TEST_F(UpdatePromptsTest, ANewerVersionOpensTheWindowAndQuitWritesSysIni)
{
    check->handle(result(Outcome::Newer));
    auto* dialog = window->findChild<desktop::UpdateWindow*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("透明标签5"))->text(), QStringLiteral("4.6"));
    // Each |-separated note becomes a line ending in CRLF, the last one included.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("标签1"))->text(),
              QStringLiteral("服务端修复\r\n更快的启动\r\n"));

    // The file is removed first, so its presence afterwards shows that the quit button wrote it.
    QFile::remove(core->settings()->sysIniPath());
    QSignalSpy exit(core.get(), &ServerCore::exitRequested);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("图形按钮2")), Qt::LeftButton);
    // The quit button leaves through the core's exitRequested, exactly once.
    EXPECT_EQ(exit.count(), 1);
    EXPECT_TRUE(QFile::exists(core->settings()->sysIniPath()));
}
