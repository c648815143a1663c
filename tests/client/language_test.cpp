// Chinese everywhere: Qt's own texts come from its Chinese translation (the
// buttons of standard boxes, the file dialog), every box of the program has
// one title, and hints that need no answer are said inline.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include "prompts.h"
#include "ui_language.h"
#include "wait.h"

using namespace lirune::client;
using lirune::test::waitFor;

namespace {

struct LanguageTest : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(InstallChineseTranslation(qApp)) << "qt6-translations-l10n"; }
    QWidget window;
    void SetUp() override { window.show(); }
    // The box the prompts opened over `window`.
    QMessageBox* openBox()
    {
        QMessageBox* box = nullptr;
        waitFor([&] { return (box = window.findChild<QMessageBox*>()) != nullptr; });
        return box;
    }
};

} // namespace

TEST_F(LanguageTest, StandardBoxesSayTheirButtonsInChinese)
{
    QMessageBox box(QMessageBox::Question, BoxTitle(), QStringLiteral("确定要退出吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No, &window);
    struct Case {
        QMessageBox::StandardButton button;
        const char* text;
    } const cases[] = {{QMessageBox::Ok, "确定"},
                       {QMessageBox::Cancel, "取消"},
                       {QMessageBox::Yes, "是"},
                       {QMessageBox::No, "否"}};
    for (const Case& c : cases)
        EXPECT_TRUE(box.button(c.button)->text().startsWith(QString::fromUtf8(c.text)))
            << box.button(c.button)->text().toStdString();
}

TEST_F(LanguageTest, TheFileDialogIsChinese)
{
    QFileDialog dialog(&window);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Cancel)->text().startsWith(QStringLiteral("取消")));
    EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("打开")))
        << buttons->button(QDialogButtonBox::Open)->text().toStdString();
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("Look in"))) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("File name"))) << label->text().toStdString();
    }
}

// Every message and question of the program has the one title, whatever
// its caller called it, and Chinese buttons; the answer is the button.
TEST_F(LanguageTest, TheProgramsBoxesHaveOneTitle)
{
    DialogPrompts prompts;
    prompts.setParent(&window);
    bool closed = false;
    prompts.message(QStringLiteral("错误！"), QStringLiteral("发送失败！"), Prompts::Icon::Error, [&] { closed = true; });
    QMessageBox* box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), BoxTitle());
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_TRUE(box->button(QMessageBox::Ok)->text().startsWith(QStringLiteral("确定")));
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitFor([&] { return closed && !window.findChild<QMessageBox*>(); }));

    std::optional<bool> answer;
    prompts.askYesNo(QString(), QStringLiteral("你是否退出？"), [&](bool yes) { answer = yes; });
    box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), BoxTitle());
    EXPECT_EQ(box->text(), QStringLiteral("你是否退出？"));
    EXPECT_TRUE(box->button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")));
    EXPECT_TRUE(box->button(QMessageBox::No)->text().startsWith(QStringLiteral("否")));
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    ASSERT_TRUE(waitFor([&] { return !window.findChild<QMessageBox*>(); }));

    // The notice that closes itself, as the kick shows it.
    bool noticed = false;
    prompts.notice(QString(), QStringLiteral("你已被管理员移出聊天室"), 60000, [&] { noticed = true; });
    box = openBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), BoxTitle());
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitFor([&] { return noticed; }));
}

// A hint takes the status line for a while and gives its text back; a
// newer hint keeps the text from before the first; a text written over the
// hint meanwhile stays.
TEST(InlineHint, ShowsForAWhileAndGivesTheLineBack)
{
    QLabel label(QStringLiteral("新增搜索歌曲3首/共计3首"));
    ShowInlineHint(&label, QStringLiteral("歌曲名称不能为空！"), 50);
    EXPECT_EQ(label.text(), QStringLiteral("歌曲名称不能为空！"));
    EXPECT_TRUE(label.property("hint").toBool());
    ShowInlineHint(&label, QStringLiteral("点歌时间间隔过快！请10秒后再点！"), 150);
    EXPECT_TRUE(waitFor([&] { return !label.property("hint").toBool(); }));
    EXPECT_EQ(label.text(), QStringLiteral("新增搜索歌曲3首/共计3首"));

    ShowInlineHint(&label, QStringLiteral("歌曲名称不能为空！"), 50);
    label.setText(QStringLiteral("点播歌曲《晴天》成功！"));
    EXPECT_TRUE(waitFor([&] { return !label.property("hint").toBool(); }));
    EXPECT_EQ(label.text(), QStringLiteral("点播歌曲《晴天》成功！"));
}
