// What the user does with a bubble: the right-click menu (复制 copies a text
// whole, 保存图片 saves a picture as it was sent, not as shown) and the
// double-click that opens a picture at its full size.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "bubble_actions.h"
#include "chat_view.h"
#include "client_fixture.h"
#include "picture_viewer.h"
#include "wait.h"

using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// Fixture with a started client whose window is shown, its chat view, and the object that owns the
// bubble menus and the picture viewer.
struct BubbleActionsTest : ::testing::Test {
    TestClient c;
    ChatView* chat = nullptr;
    BubbleActions* actions = nullptr;
    // Temporary folder that receives the saved picture.
    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(c.app->StartClient());
        c.window()->show();
        chat = c.app->chat();
        actions = c.app->findChild<BubbleActions*>();
        // Stops the test here if the actions object is missing, before any use of the null
        // pointer.
        ASSERT_TRUE(actions);
    }
    // Texts of the row's menu actions; empty when menuFor gives no menu, as it does for row -1.
    QStringList menuTexts(int row)
    {
        QStringList texts;
        if (QMenu* menu = actions->menuFor(row))
            for (QAction* a : menu->actions())
                texts << a->text();
        return texts;
    }
    // Triggers every action with a matching text and does nothing when none matches; menuFor(row)
    // must give a menu for the row.
    void trigger(int row, const QString& text)
    {
        for (QAction* a : actions->menuFor(row)->actions())
            if (a->text() == text)
                a->trigger();
    }
    // The row's bubble centre in the list's viewport.
    QPoint bubbleCentre(int row)
    {
        // Scrolls first so that RowRect is measured at the same scroll position the events are
        // later sent at.
        chat->ScrollToEnd();
        // bubbleRect is relative to its row, so the row's top is added to get viewport
        // coordinates.
        return chat->GetItem(row).bubbleRect.center() + QPoint(0, chat->RowRect(row).top());
    }
};

} // namespace

TEST_F(BubbleActionsTest, EveryBubbleHasItsMenuAndCopyGivesTheWholeText)
{
    QString text;
    // Each piece is 10 characters, so the loop stops at exactly 5000.
    while (text.size() < 5000)
        text += QStringLiteral("一条很长很长的消息，");
    // Cut to 4990 plus a 9-character tail, 4999 in all; the unique tail shows whether a copy
    // reaches the very end.
    text = text.left(4990) + QStringLiteral("最后十个字到此为止");
    const int message = chat->AddMessage(QStringLiteral("小红"), ChatImage(), text, 0, false, false, 0, true);
    const int notice = chat->AddSystemLine(QStringLiteral("小红 进入了聊天室"));
    const int picture = chat->AddPictureMessage(QStringLiteral("小红"), ChatImage(), MakeChatImage(pngOf(90, 60)),
                                                false, 0, true);
    EXPECT_EQ(menuTexts(message), QStringList{QStringLiteral("复制")});
    EXPECT_EQ(menuTexts(notice), QStringList{QStringLiteral("复制")});
    EXPECT_EQ(menuTexts(picture), QStringList{QStringLiteral("保存图片")});
    // Row -1 has no menu at all.
    EXPECT_TRUE(menuTexts(-1).isEmpty());

    // Folding means fewer lines are shown than are copied, which is the point of the check after
    // the copy.
    ASSERT_FALSE(chat->GetItem(message).foldRect.isEmpty()) << "the text is folded";
    trigger(message, QStringLiteral("复制"));
    EXPECT_EQ(QApplication::clipboard()->text(), text) << "the whole text, not the lines shown";
    trigger(notice, QStringLiteral("复制"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("小红 进入了聊天室"));

    // A right click on a bubble opens its menu there; beside it, none.
    chat->ScrollToEnd();
    const QPoint at = bubbleCentre(picture);
    // The position is in viewport coordinates, and mapToGlobal gives the matching global position.
    QContextMenuEvent onBubble(QContextMenuEvent::Mouse, at, chat->viewport()->mapToGlobal(at));
    QApplication::sendEvent(chat->viewport(), &onBubble);
    // The menu is found by its object name among the chat view's children.
    auto* menu = chat->findChild<QMenu*>(QStringLiteral("聊天气泡菜单"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("保存图片"));
    // Closed so the open menu does not carry over past this test.
    menu->close();
}

TEST_F(BubbleActionsTest, APictureIsSavedAsItWasSentAndOpensAtFullSize)
{
    // Larger than the picture cache keeps (it keeps 400 px at most).
    const QByteArray bytes = pngOf(900, 700, Qt::darkMagenta);
    const int row = chat->AddPictureMessage(QStringLiteral("小红"), ChatImage(), MakeChatImage(bytes), false, 0, true);
    // Waits until the image cache has finished with the picture, so the save below does not race
    // it.
    ASSERT_TRUE(waitFor([&] { return c.app->images()->isSettled(chat->GetItem(row).picture); }));

    QString suggested;
    const QString target = dir.filePath(QStringLiteral("存下的图片.png"));
    // The picker records the suggested file name and answers with the target path in the temp
    // folder.
    actions->setSavePicker([&](const QString& name) {
        suggested = name;
        return target;
    });
    std::optional<QString> saved;
    QObject::connect(actions, &BubbleActions::pictureSaved, [&](const QString& path) { saved = path; });
    trigger(row, QStringLiteral("保存图片"));
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, target);
    EXPECT_EQ(suggested, QStringLiteral("图片.png"));
    // The saved bytes are the 900 x 700 original, not a copy re-encoded from the smaller cached
    // picture.
    EXPECT_EQ(readBytes(target), bytes);
    // Cancelled: nothing written.
    saved.reset();
    // An empty path means the dialog was cancelled; pictureSaved still fires, with an empty path,
    // and no prompt is shown.
    actions->setSavePicker([](const QString&) { return QString(); });
    trigger(row, QStringLiteral("保存图片"));
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_TRUE(saved->isEmpty());
    EXPECT_TRUE(c.prompts->shown.empty());

    // A double-click opens it whole.
    QTest::mouseDClick(chat->viewport(), Qt::LeftButton, {}, bubbleCentre(row));
    ASSERT_TRUE(waitFor([&] { return actions->viewer() && actions->viewer()->isVisible(); }));
    PictureViewer* viewer = actions->viewer();
    EXPECT_TRUE(waitFor([&] { return !viewer->picture().isNull(); }));
    // The viewer shows the full 900 x 700 picture rather than the cached size.
    EXPECT_EQ(viewer->picture().size(), QSize(900, 700));
    // A text bubble opens nothing (the double-click is handled at once).
    viewer->close();
    // Closing the viewer clears the pointer, so the check below means that no new viewer opened.
    ASSERT_TRUE(waitFor([&] { return !actions->viewer(); }));
    const int text =
        chat->AddMessage(QStringLiteral("小红"), ChatImage(), QStringLiteral("你好"), 0, false, false, 0, true);
    QTest::mouseDClick(chat->viewport(), Qt::LeftButton, {}, bubbleCentre(text));
    // Checked at once, without waiting, since the existing note says the double-click is handled
    // immediately.
    EXPECT_FALSE(actions->viewer());
}
