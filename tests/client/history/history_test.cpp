// The request history: AppendHistory, its buttons and double-click, and
// dgjl.ini (layout, GBK, older longer saves, saved after every change).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "history_controller.h"
#include "history_page.h"
#include "list_ini.h"
#include "text.h"
#include "wait.h"

using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

QString dgjlPath(const TestClient& c)
{
    return QDir(c.configDir.path()).filePath(QStringLiteral("dgjl.ini"));
}

QStringList rowsOf(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        out << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
    }
    return out;
}

struct HistoryTest : ::testing::Test {
    TestClient c;
    HistoryController* history = nullptr;
    QTreeWidget* list = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(c.app->StartClient());
        history = c.app->findChild<HistoryController*>();
        list = c.window()->historyPage()->history;
    }
};

// The file as the three rows below leave it.
const QString kThreeRows = QStringLiteral("[Rect]\r\nRows=3\r\nCols=3\r\n");

} // namespace

TEST_F(HistoryTest, ThreeRowsRoundTripAsGbkInTheFilesLayout)
{
    history->AppendHistory(QStringLiteral("童年"), QStringLiteral("老歌手"), QStringLiteral("怀旧金曲"));
    history->AppendHistory(QStringLiteral("晴天娃娃"), QStringLiteral("林小雨"), QStringLiteral("雨季"));
    history->AppendHistory(QStringLiteral("Road Trip"), QStringLiteral("Highway Band"), QString());
    EXPECT_EQ(rowsOf(list), (QStringList{"Road Trip|Highway Band|", "晴天娃娃|林小雨|雨季", "童年|老歌手|怀旧金曲"}));

    // Saved after every change, atomically: no temporary file beside it.
    const QByteArray bytes = readBytes(dgjlPath(c));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(QDir(c.configDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dgjl.ini")});
    EXPECT_TRUE(bytes.startsWith(gbk(kThreeRows))) << bytes.left(40).toStdString();
    const QString settingKeys = QStringLiteral(
        "Width|Height|Border|Visible|TextColor|TextBackColor|BackgroundColor|NoHead|SelectRow|ClickHead|"
        "ShowListBorder|DragHead|EditAllow|SortAllow|CheckBox|FlatScrollBar|SelectOnly|SelectNow|ShowSelectAlways");
    const QString text = QString::fromStdString(lirune::gbkToUtf8(bytes.toStdString()));
    int at = int(text.indexOf(QStringLiteral("[Setting]\r\n")));
    ASSERT_GE(at, 0);
    for (const QString& key : settingKeys.split(QLatin1Char('|'))) {
        const int next = int(text.indexOf(QStringLiteral("\r\n") + key + QLatin1Char('='), at));
        EXPECT_GT(next, at) << "Setting key " << key.toStdString() << " in its place";
        at = next;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Visible=")));
    EXPECT_TRUE(text.contains(QStringLiteral("SelectNow=-1\r\n")));
    EXPECT_TRUE(bytes.contains(gbk(QStringLiteral("[Cols]\r\nWidth0=180\r\nName0=歌曲\r\nWidth1=150\r\nName1=歌手\r\n"
                                                  "Width2=250\r\nName2=专辑\r\n"))));
    EXPECT_TRUE(bytes.endsWith(gbk(QStringLiteral("[0]\r\n0=Road Trip\r\n1=Highway Band\r\n2=\r\n"
                                                  "[1]\r\n0=晴天娃娃\r\n1=林小雨\r\n2=雨季\r\n"
                                                  "[2]\r\n0=童年\r\n1=老歌手\r\n2=怀旧金曲\r\n"))));

    // A second run reads the same rows in the same order.
    TestClient next;
    ASSERT_TRUE(writeBytes(QDir(next.configDir.path()).filePath(QStringLiteral("dgjl.ini")), bytes));
    ASSERT_TRUE(next.app->StartClient());
    EXPECT_EQ(rowsOf(next.window()->historyPage()->history), rowsOf(list));
}

TEST_F(HistoryTest, AnOlderLongerSaveLoadsOnlyRowsRows)
{
    TestClient next;
    const QString file = QDir(next.configDir.path()).filePath(QStringLiteral("dgjl.ini"));
    ASSERT_TRUE(
        writeBytes(file, gbk(QStringLiteral("[Rect]\r\nRows=2\r\nCols=3\r\n[Cols]\r\nWidth0=180\r\nName0=歌曲\r\n"
                                            "Width1=150\r\nName1=歌手\r\nWidth2=250\r\nName2=专辑\r\n"
                                            "[0]\r\n0=甲\r\n1=A\r\n2=x\r\n[1]\r\n0=乙\r\n1=B\r\n"
                                            "[2]\r\n0=丙\r\n1=C\r\n2=z\r\n[3]\r\n0=丁\r\n1=D\r\n2=w\r\n"))));
    ASSERT_TRUE(next.app->StartClient());
    QTreeWidget* loaded = next.window()->historyPage()->history;
    EXPECT_EQ(rowsOf(loaded), (QStringList{"甲|A|x", "乙|B|"})) << "a missing key gives empty text";

    // Saving writes two rows over it in place; the stale sections stay and
    // still do not count.
    next.app->findChild<HistoryController*>()->AppendHistory(QStringLiteral("戊"), QStringLiteral("E"), QString());
    const QByteArray bytes = readBytes(file);
    EXPECT_TRUE(bytes.contains("Rows=3\r\n"));
    EXPECT_TRUE(bytes.contains(gbk(QStringLiteral("[3]\r\n0=丁"))));
    QTreeWidget again;
    again.setColumnCount(3);
    ASSERT_TRUE(LoadListFromIni(&again, file));
    EXPECT_EQ(rowsOf(&again), (QStringList{"戊|E|", "甲|A|x", "乙|B|"}));
}

// A damaged count must not build rows or columns the file does not hold;
// a gap below the last row still gives an empty row.
TEST(ListIni, DamagedCountsAreBoundedByWhatTheFileHolds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dgjl.ini"));
    ASSERT_TRUE(writeBytes(file, gbk(QStringLiteral("[Rect]\r\nRows=2000000000\r\nCols=1000000000\r\n"
                                                    "[Cols]\r\nWidth0=180\r\nName0=歌曲\r\n"
                                                    "[0]\r\n0=甲\r\n1=A\r\n2=x\r\n[2]\r\n0=丙\r\n1=C\r\n"))));
    QTreeWidget list;
    list.setColumnCount(3);
    ASSERT_TRUE(LoadListFromIni(&list, file));
    EXPECT_EQ(list.columnCount(), 3);
    EXPECT_EQ(rowsOf(&list), (QStringList{"甲|A|x", "||", "丙|C|"}));

    // Counts the file does hold stand, beyond the list's own columns too.
    ASSERT_TRUE(writeBytes(file, gbk(QStringLiteral("[Rect]\r\nRows=1\r\nCols=5\r\n[Cols]\r\nName4=备注\r\n"
                                                    "[0]\r\n0=甲\r\n4=y\r\n"))));
    QTreeWidget wide;
    wide.setColumnCount(3);
    ASSERT_TRUE(LoadListFromIni(&wide, file));
    ASSERT_EQ(wide.columnCount(), 5);
    EXPECT_EQ(wide.topLevelItem(0)->text(4), QStringLiteral("y"));
}

TEST_F(HistoryTest, SameNameAndArtistsGiveOneRow)
{
    struct Attempt {
        const char* name;
        const char* artists;
        const char* album;
    } attempts[] = {
        {"晴天娃娃", "林小雨", "雨季"},
        {"晴天娃娃", "林小雨", "另一张专辑"}, // same name and artists: no new row
        {"晴天娃娃", " 林小雨", "雨季"},      // other artists text: a row of its own
        {"晴天", "林小雨", "雨季"},
    };
    for (const Attempt& a : attempts)
        history->AppendHistory(QString::fromUtf8(a.name), QString::fromUtf8(a.artists), QString::fromUtf8(a.album));
    EXPECT_EQ(rowsOf(list), (QStringList{"晴天|林小雨|雨季", "晴天娃娃| 林小雨|雨季", "晴天娃娃|林小雨|雨季"}));
}

// A playlist song's artists text begins with a space, and tags may hold
// outer spaces or quotes: a restart must give back the very texts, or the
// next request of the same song adds a second row.
TEST_F(HistoryTest, OuterSpacesAndQuotesSurviveARestart)
{
    const QStringList rows{QStringLiteral("晴天娃娃| 林小雨|雨季"), QStringLiteral(" Intro  | 陈大山 林小雨 |\"Live\""),
                           QStringLiteral("\"引号\"|\t歌手|")};
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const QStringList f = it->split(QLatin1Char('|'));
        history->AppendHistory(f[0], f[1], f[2]);
    }
    ASSERT_EQ(rowsOf(list), rows);

    TestClient next;
    ASSERT_TRUE(writeBytes(QDir(next.configDir.path()).filePath(QStringLiteral("dgjl.ini")), readBytes(dgjlPath(c))));
    ASSERT_TRUE(next.app->StartClient());
    QTreeWidget* loaded = next.window()->historyPage()->history;
    EXPECT_EQ(rowsOf(loaded), rows);

    // The same song again after the restart: still one row.
    next.app->findChild<HistoryController*>()->AppendHistory(QStringLiteral("晴天娃娃"), QStringLiteral(" 林小雨"),
                                                             QStringLiteral("雨季"));
    EXPECT_EQ(loaded->topLevelItemCount(), rows.size());
}

TEST_F(HistoryTest, ButtonsDeleteAndClearAndTheFileFollows)
{
    for (const char* name : {"一", "二", "三"})
        history->AppendHistory(QString::fromUtf8(name), QStringLiteral("歌手"), QString());
    QPushButton* remove = c.find<QPushButton>(QStringLiteral("删除选中行"));
    QPushButton* clear = c.find<QPushButton>(QStringLiteral("清空列表"));
    EXPECT_EQ(remove->text(), QStringLiteral("删除选中项"));

    list->clearSelection();
    remove->click();
    EXPECT_EQ(list->topLevelItemCount(), 3) << "nothing selected, nothing deleted";

    list->topLevelItem(1)->setSelected(true);
    remove->click();
    EXPECT_EQ(rowsOf(list), (QStringList{"三|歌手|", "一|歌手|"}));
    EXPECT_TRUE(readBytes(dgjlPath(c)).contains("Rows=2\r\n"));

    clear->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(readBytes(dgjlPath(c)).contains("Rows=0\r\n"));
}

TEST_F(HistoryTest, ADoubleClickSearchesTheRowAgain)
{
    history->AppendHistory(QStringLiteral("夜空中最亮的星星"), QStringLiteral(" 林小雨 陈大山"),
                           QStringLiteral("雨季"));
    QTabWidget* tabs = c.window()->tabs();
    tabs->setCurrentIndex(3);
    // Connected, shown and with the focus in the list: the page switch may
    // hand the focus to the search box, which must keep the text.
    c.find<QLineEdit>(QStringLiteral("搜索框"))->setEnabled(true);
    c.window()->show();
    c.window()->activateWindow();
    QApplication::setActiveWindow(c.window());
    list->setFocus();
    ASSERT_TRUE(waitFor([&] { return list->hasFocus(); }));
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    EXPECT_EQ(c.find<QLineEdit>(QStringLiteral("搜索框"))->text(), QStringLiteral("夜空中最亮的星星  林小雨 陈大山"))
        << "name, a space, then the artists text with its own leading space";
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(c.find<QPushButton>(QStringLiteral("加载更多"))->isEnabled()) << "a new search";
    // The search went to the catalogue.
    const std::string wanted = "/search?keywords=" + lirune::UrlEncode("夜空中最亮的星星  林小雨 陈大山", true, true);
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : c.catalogue->requests())
            if (r.target().rfind(wanted, 0) == 0)
                return true;
        return false;
    }));
}

TEST_F(HistoryTest, TheHistoryLinkShowsThePage)
{
    c.window()->tabs()->setCurrentIndex(1);
    QWidget* link = c.find<QWidget>(QStringLiteral("透明标签6"));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), link->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &press);
    EXPECT_EQ(c.window()->tabs()->currentIndex(), 3);
}
