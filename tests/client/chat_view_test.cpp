// The chat view: layout of the four kinds of rows, the skins, hit-testing
// and clicks, re-layout on resize and on pictures that arrive late.
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "chat_pictures.h"
#include "chat_view.h"
#include "client_fixture.h"
#include "image_cache.h"
#include "wait.h"

using namespace lirune::client;
using lirune::client::test::pngOf;
using lirune::test::waitFor;

namespace {

QImage solid(int w, int h, QColor c = Qt::darkCyan)
{
    // ARGB32 keeps the fill exact, so pixel comparisons against the colour hold.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

struct ChatViewTest : ::testing::Test {
    static constexpr int kWidth = 575;
    static constexpr int kHeight = 304;
    QWidget parent;
    // The cache gets a budget of 8*1024*1024, enough that no picture in these tests is dropped.
    ImageCache cache{8 * 1024 * 1024};
    ChatView* view = nullptr;

    void SetUp() override
    {
        // The parent is sized before Create so the viewport has a real width when the first rows
        // are laid out.
        parent.resize(kWidth, kHeight);
        view = new ChatView(&cache);
        ASSERT_TRUE(view->Create(&parent, 0, 0, kWidth, kHeight, 0, true));
        // Showing the parent makes grab() and mouse events reach a visible viewport.
        parent.show();
    }
    // P is the bubble's inner margin from the view's layout, and W the viewport width. W can be
    // less than kWidth once a vertical scroll bar appears.
    int P() const { return view->LineMargin(); }
    int W() const { return view->viewport()->width(); }
    // The newest row, since Add* calls append at the end.
    ChatItem last() const { return view->GetItem(view->ItemCount() - 1); }
};

} // namespace

TEST_F(ChatViewTest, StartsWithTheWelcomeLineAndCreatesOnce)
{
    // A new view already holds one system row, so rows added in tests start at index 1.
    ASSERT_EQ(view->ItemCount(), 1);
    EXPECT_EQ(view->GetItem(0).kind, ChatItemKind::System);
    EXPECT_EQ(view->GetItemText(0), QStringLiteral("欢迎进入Lirune的聊天室"));
    // A second Create on a created view fails, and so does Create with no parent; the latter
    // leaves the view uncreated.
    EXPECT_FALSE(view->Create(&parent, 0, 0, 10, 10, 0, true));
    ChatView orphan(&cache);
    EXPECT_FALSE(orphan.Create(nullptr, 0, 0, 10, 10, 0, true));
    EXPECT_FALSE(orphan.IsCreated());
}

TEST_F(ChatViewTest, LineMarginMakesAOneLineBubbleFortyHigh)
{
    // P comes from the font: a one-line text is exactly 2P short of 40 (or
    // one less when the line height is odd).
    const int h = view->layout().singleLine(QStringLiteral("中文")).height();
    // The integer division rounds down. For example, h = 17 gives P = 11, and 11 + 17 + 11 = 39,
    // one short of 40.
    EXPECT_EQ(P(), (40 - h) / 2);
    EXPECT_GT(P(), 0);
}

TEST_F(ChatViewTest, BubbleLayoutCases)
{
    struct Case {
        const char* name;
        QString text;
        bool own;
        bool showNickname;
    };
    const Case cases[] = {
        {"others, one line", QStringLiteral("今晚一起听歌吧"), false, true},
        {"own, one line", QStringLiteral("好呀"), true, false},
        {"one character", QStringLiteral("好"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other arguments stay fixed while each case sets the text, the own flag and whether
        // nicknames show.
        view->AddMessage(QStringLiteral("小红"), ChatImage(), c.text, 0, false, c.own, 0, c.showNickname);
        const ChatItem it = last();
        const int w = W();
        // Every one-line bubble is 40 high, whatever its text width.
        EXPECT_EQ(it.bubbleRect.height(), 40);
        EXPECT_EQ(it.textRect.top() - it.bubbleRect.top(), P());
        EXPECT_EQ(it.textRect.left() - it.bubbleRect.left(), P());
        // The row ends 5 pixels below the bubble.
        EXPECT_EQ(it.height, it.bubbleRect.top() + it.bubbleRect.height() + 5);
        if (c.own) {
            // An own row puts the 40x40 avatar 5 pixels from the right edge, hence w - 45. The
            // bubble ends 12 pixels left of the avatar, at w - 57.
            EXPECT_EQ(it.avatarRect, QRect(w - 45, 5, 40, 40));
            EXPECT_EQ(it.bubbleRect.left() + it.bubbleRect.width(), w - 57);
            EXPECT_TRUE(it.nicknameRect.isEmpty());
            EXPECT_EQ(it.bubbleRect.top(), 5);
            // With style 0 passed, an own row is drawn with skin 1.
            EXPECT_EQ(it.style, 1);
        } else {
            EXPECT_EQ(it.avatarRect, QRect(5, 5, 40, 40));
            // Another's bubble starts at 5 + 40 + 12 = 57, just right of the avatar. The nickname
            // lines up with it.
            EXPECT_EQ(it.bubbleRect.left(), 57);
            EXPECT_EQ(it.nicknameRect.left(), 57);
            EXPECT_GE(it.nicknameRect.width(), 100);
            EXPECT_GE(it.nicknameRect.height(), 20);
            // The bubble starts under the nickname line, so the nickname's height pushes it down.
            EXPECT_EQ(it.bubbleRect.top(), 5 + it.nicknameRect.height());
            EXPECT_EQ(it.style, 0);
        }
    }
    // The one-character bubble is the smallest one, the skin's body size.
    EXPECT_EQ(last().bubbleRect.size(), QSize(60, 40));
}

TEST_F(ChatViewTest, PicturesAreFittedIntoTheBox)
{
    struct Case {
        QSize natural;
        QSize shown;
        QSize bubble;
    };
    // The box is at most 200 wide and 150 high, and the bubble adds 3 pixels on each side. For
    // example, 1000x500 scales to 200x100 in a 206x106 bubble. 160x600 scales to 40x150, and its
    // bubble is widened to the 60 minimum and is 156 high.
    const Case cases[] = {
        {{1000, 500}, {200, 100}, {206, 106}}, // wider than the box
        {{10, 400}, {10, 10}, {60, 40}},       // 4 x 150 after fitting: below 10 becomes 10 x 10
        {{100, 60}, {100, 60}, {106, 66}},     // fits as it is
        {{160, 600}, {40, 150}, {60, 156}},    // taller than the box
    };
    // The text box of W - 2P - 110 must reach 200, or the 200-wide results above could not appear.
    ASSERT_GE(W() - 2 * P() - 110, 200) << "the view is too narrow for these cases";
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.natural.width()).arg(c.natural.height()).toStdString());
        view->AddPictureMessage(QStringLiteral("小红"), ChatImage(),
                                ChatImage::fromImage(solid(c.natural.width(), c.natural.height())), false, 0, true);
        EXPECT_EQ(last().pictureRect.size(), c.shown);
        EXPECT_EQ(last().bubbleRect.size(), c.bubble);
        EXPECT_EQ(last().pictureRect.topLeft() - last().bubbleRect.topLeft(), QPoint(3, 3));
    }
    // fitPicture clamps the thin result to 10x10 even with a 500-wide box, independent of any
    // view.
    EXPECT_EQ(ChatLayout::fitPicture({10, 400}, 500), QSize(10, 10));
}

TEST_F(ChatViewTest, NoticesAreCentredPillsOnOneLine)
{
    view->AddSystemLine(QStringLiteral("短"));
    const ChatItem shortLine = last();
    // A short notice is widened to 100 and centred in the viewport.
    EXPECT_EQ(shortLine.bubbleRect.width(), 100);
    EXPECT_GE(shortLine.bubbleRect.height(), 30);
    EXPECT_EQ(shortLine.bubbleRect.left(), (W() - 100) / 2);
    EXPECT_EQ(shortLine.bubbleRect.top(), 5);
    // The notice text is inset 5 pixels from each side of its pill and not vertically.
    EXPECT_EQ(shortLine.textRect, shortLine.bubbleRect.adjusted(5, 0, -5, 0));

    view->AddSystemLine(QString(300, QChar(0x957F))); // far wider than the view
    const ChatItem longLine = last();
    // A notice wider than the view is capped at W - 2P - 10 and is not wrapped.
    EXPECT_EQ(longLine.bubbleRect.width(), W() - 2 * P() - 10);
    EXPECT_EQ(longLine.bubbleRect.height(), shortLine.bubbleRect.height()) << "a long notice stays on one line";
}

TEST_F(ChatViewTest, LinkCardsTakeTheLinkAsDescriptionAndAFixedHeight)
{
    // The empty QString is the card's description, so the link stands in as its text. The value 7
    // is stored as the row's userValue.
    view->AddLinkCard(QStringLiteral("小红"), ChatImage(), QStringLiteral("标题"), ChatImage(), QString(),
                      QStringLiteral("http://127.0.0.1/x"), false, 7, true);
    const ChatItem card = last();
    EXPECT_EQ(card.text, QStringLiteral("http://127.0.0.1/x"));
    EXPECT_EQ(card.userValue, 7);
    // The card is 10 wider than the text box of W - 2P - 110 and always 70 high.
    EXPECT_EQ(card.bubbleRect.width(), W() - 2 * P() - 110 + 10);
    EXPECT_EQ(card.bubbleRect.height(), 70);
    // The 40x40 picture starts right under the title, at the title's left edge.
    EXPECT_EQ(card.pictureRect, QRect(card.titleRect.left(), card.titleRect.bottom() + 1, 40, 40));
}

TEST_F(ChatViewTest, StyleOutsideTheSkinsBecomesZero)
{
    // Style 9 has no skin and falls back to 0, even on an own row.
    view->AddMessage(QStringLiteral("a"), ChatImage(), QStringLiteral("x"), 9, true, true, 0, false);
    EXPECT_EQ(last().style, 0);
    view->AddMessage(QStringLiteral("a"), ChatImage(), QStringLiteral("x"), 2, true, false, 0, false);
    // Style 2 exists and is kept as passed.
    EXPECT_EQ(last().style, 2);
}

TEST_F(ChatViewTest, SmallestBubbleIsTheSkinBodyUnscaledWithThePointerOnTheSendersSide)
{
    // Row 1 is another's bubble and row 2 an own bubble, both the 60x40 minimum with no nickname.
    view->AddMessage(QString(), ChatImage(), QStringLiteral("好"), 0, false, false, 0, false);
    view->AddMessage(QString(), ChatImage(), QStringLiteral("好"), 0, false, true, 0, false);
    // The grab captures what the viewport actually painted, converted so pixels compare as ARGB32.
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const ChatPictures& pics = ChatPictures::instance();
    const QImage others = pics.skins[0].image().convertToFormat(QImage::Format_ARGB32);
    const QImage own = pics.skins[1].image().convertToFormat(QImage::Format_ARGB32);
    for (int row : {1, 2}) {
        const ChatItem it = view->GetItem(row);
        // Bubble rects are relative to the row, so the row's top moves them into viewport
        // coordinates.
        const QRect onScreen = it.bubbleRect.translated(0, view->RowRect(row).top());
        const QImage& skin = row == 1 ? others : own;
        // The body's border columns carry no text: compare them with the skin
        // (the outermost column on each side is where the pointer strip joins).
        for (int y = 0; y < 40; ++y) {
            // Columns 1 to 3 and 56 to 58 are the body's text-free borders. The skin image has 10
            // columns before the body, hence 10 + x.
            for (int x : {1, 2, 3, 56, 57, 58}) {
                QImage composed(1, 1, QImage::Format_ARGB32);
                composed.fill(Qt::white);
                QPainter p(&composed);
                // Each skin pixel is composed over white, as it lands on the view's background,
                // before comparing.
                p.drawImage(QPoint(0, 0), skin, QRect(10 + x, y, 1, 1));
                p.end();
                ASSERT_EQ(shot.pixel(onScreen.left() + x, onScreen.top() + y), composed.pixel(0, 0))
                    << "row " << row << " at " << x << "," << y;
            }
        }
        // The pointer strip sits outside the bubble on the sender's side only.
        const int mid = onScreen.top() + 20;
        // Four pixels outside the bubble at mid-height is where a pointer strip would be drawn.
        const QRgb leftOfBubble = shot.pixel(onScreen.left() - 4, mid);
        const QRgb rightOfBubble = shot.pixel(onScreen.right() + 4, mid);
        // Another's bubble has its pointer on the left, an own bubble on the right.
        if (row == 1) {
            EXPECT_NE(leftOfBubble, qRgb(255, 255, 255));
            EXPECT_EQ(rightOfBubble, qRgb(255, 255, 255));
        } else {
            EXPECT_EQ(leftOfBubble, qRgb(255, 255, 255));
            EXPECT_NE(rightOfBubble, qRgb(255, 255, 255));
        }
    }
}

TEST_F(ChatViewTest, HitTestingFindsTheParts)
{
    const int row =
        view->AddMessage(QStringLiteral("小红"), ChatImage(), QStringLiteral("你好"), 0, false, false, 0, true);
    const ChatItem it = view->GetItem(row);
    const int top = view->RowRect(row).top();
    struct Case {
        QPoint at;
        int row;
        int part;
    };
    const Case cases[] = {
        {it.avatarRect.center() + QPoint(0, top), row, HitAvatar},
        {it.nicknameRect.center() + QPoint(0, top), row, HitNickname},
        {it.bubbleRect.center() + QPoint(0, top), row, HitBubble},
        {QPoint(W() - 10, top + 2), row, HitNone},
        {QPoint(10, view->RowRect(row).bottom() + 20), -1, HitNone}, // below the last row
    };
    for (const Case& c : cases) {
        const ChatView::Hit hit = view->HitTest(c.at);
        EXPECT_EQ(hit.row, c.row) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(hit.part, c.part) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(ChatViewTest, ClickReportsThePartPressedEvenWhenReleasedElsewhere)
{
    const int row =
        view->AddMessage(QStringLiteral("小红"), ChatImage(), QStringLiteral("你好"), 0, false, false, 0, true);
    std::vector<std::pair<char, int>> calls;
    view->SetFaceClickHandler([&](int r) { calls.push_back({'f', r}); });
    view->SetNicknameClickHandler([&](int r) { calls.push_back({'n', r}); });
    view->SetContentClickHandler([&](int r) { calls.push_back({'c', r}); });
    const ChatItem it = view->GetItem(row);
    const int top = view->RowRect(row).top();
    QWidget* vp = view->viewport();

    // Press on the nickname, release on the bubble: the pressed part is the one reported.
    QTest::mousePress(vp, Qt::LeftButton, {}, it.nicknameRect.center() + QPoint(0, top));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, it.bubbleRect.center() + QPoint(0, top));
    // The notification is posted: nothing before the event loop runs.
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(waitFor([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0], std::make_pair('n', row));

    QTest::mouseClick(vp, Qt::LeftButton, {}, it.bubbleRect.center() + QPoint(0, top));
    QTest::mouseClick(vp, Qt::LeftButton, {}, it.avatarRect.center() + QPoint(0, top));
    ASSERT_TRUE(waitFor([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls[1], std::make_pair('c', row));
    EXPECT_EQ(calls[2], std::make_pair('f', row));

    // A press on nothing reports nothing.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(10, view->RowRect(row).bottom() + 30));
    // The 20 ms wait gives any posted notification time to run before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ChatViewTest, ResizingReWrapsEveryTextBubble)
{
    // 120 copies of one wide character wrap over several lines at either width.
    const QString text = QString(120, QChar(0x5B57));
    const int row = view->AddMessage(QStringLiteral("小红"), ChatImage(), text, 0, false, false, 0, true);
    const ChatItem wide = view->GetItem(row);
    parent.resize(320, kHeight);
    // nullopt keeps the position and height, so only the width changes to 320.
    view->Move(std::nullopt, std::nullopt, 320, std::nullopt);
    const ChatItem narrow = view->GetItem(row);
    // laidOutWidth records the viewport width the row was last laid out for.
    EXPECT_EQ(narrow.laidOutWidth, view->viewport()->width());
    // The text stays inside the narrower text box, so it wraps to more lines and grows taller.
    EXPECT_LE(narrow.textRect.width(), view->viewport()->width() - 2 * P() - 110);
    EXPECT_GT(narrow.textRect.height(), wide.textRect.height());
    EXPECT_GT(narrow.height, wide.height);
    // The welcome system row is laid out again too, not only text bubbles.
    EXPECT_EQ(view->GetItem(0).laidOutWidth, narrow.laidOutWidth) << "the welcome line is laid out again too";
}

TEST_F(ChatViewTest, ShowNicknamesChangesEveryRow)
{
    const int row =
        view->AddMessage(QStringLiteral("小红"), ChatImage(), QStringLiteral("你好"), 0, false, false, 0, true);
    const int before = view->GetItem(row).height;
    // Hiding nicknames re-lays out existing rows: the nickname rect empties and the row loses that
    // height.
    view->SetShowNicknames(false);
    EXPECT_TRUE(view->GetItem(row).nicknameRect.isEmpty());
    EXPECT_LT(view->GetItem(row).height, before);
}

TEST_F(ChatViewTest, ALatePictureLaysItsRowOutAgainAndKeepsTheEndInView)
{
    const QByteArray bytes = pngOf(1000, 500);
    // Only the big.png URL yields bytes; any other URL fetches nothing.
    cache.setFetcher(
        [bytes](const QString& url) { return url.endsWith(QLatin1String("big.png")) ? bytes : QByteArray(); });
    // Ten rows make the list taller than the view, so keeping the end in view means scrolling.
    for (int i = 0; i < 10; ++i)
        view->AddSystemLine(QStringLiteral("第%1行").arg(i));
    const int row =
        view->AddPictureMessage(QStringLiteral("小红"), ChatImage(),
                                ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/big.png")), false, 0, true);
    view->ScrollToEnd();
    // At once: a placeholder bubble; the row is there in its place.
    EXPECT_EQ(view->GetItem(row).bubbleRect.size(), QSize(60, 40));
    // Once the picture arrives, the row is fitted to 200x100 like a direct 1000x500 picture, and
    // the view is still scrolled to the bottom.
    ASSERT_TRUE(waitFor([&] { return view->GetItem(row).pictureRect.size() == QSize(200, 100); }));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    // A picture that cannot be had shows none; the row stays.
    const int missing =
        view->AddPictureMessage(QStringLiteral("小红"), ChatImage(),
                                ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/none.png")), false, 0, true);
    // isSettled turns true after the empty fetch as well. The row is kept, no row is added, and it
    // keeps the placeholder size.
    ASSERT_TRUE(
        waitFor([&] { return cache.isSettled(ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/none.png"))); }));
    EXPECT_EQ(view->ItemCount(), missing + 1);
    EXPECT_EQ(view->GetItem(missing).bubbleRect.size(), QSize(60, 40));
}

// A song card whose cover the catalogue does not have shows a placeholder
// picture, as avatar and picture, instead of an empty bubble.
TEST_F(ChatViewTest, ASongCardWithoutACoverShowsThePlaceholder)
{
    // The cover fetcher returns nothing, so the "7" cover cannot be had.
    cache.setCoverFetcher([](const QString&) { return QByteArray(); });
    const ChatImage cover = ChatImage::fromCover(QStringLiteral("7"));
    const int row = view->AddPictureMessage(QStringLiteral("晴天娃娃"), cover, cover, false, 0, true);
    ASSERT_TRUE(waitFor([&] { return cache.isSettled(cover); }));
    // The placeholder is shown at 120x120 as the picture. The failing width is printed on timeout.
    ASSERT_TRUE(waitFor([&] { return view->GetItem(row).pictureRect.size() == QSize(120, 120); }))
        << view->GetItem(row).pictureRect.width();
    view->ScrollToEnd();
    const ChatItem item = view->GetItem(row);
    const QImage shot = view->viewport()->grab().toImage();
    // The row's top in the viewport is the sum of the heights of the rows above it, minus the
    // scroll offset.
    int top = -view->verticalScrollBar()->value();
    for (int i = 0; i < row; ++i)
        top += view->GetItem(i).height;
    const QColor placeholder(0xE2, 0xE8, 0xF0);
    // Samples 4 pixels inside the picture, and a point inside the avatar, must both show the
    // placeholder colour.
    EXPECT_EQ(shot.pixelColor(item.pictureRect.left() + 4, top + item.pictureRect.top() + 4), placeholder);
    EXPECT_EQ(shot.pixelColor(item.avatarRect.left() + 20, top + item.avatarRect.top() + 3), placeholder);
}

TEST_F(ChatViewTest, RemoveAndClear)
{
    // The user values are 1 and 2, so the test can tell which row survives.
    view->AddSystemLine(QStringLiteral("a"), 1);
    view->AddSystemLine(QStringLiteral("b"), 2);
    // Removing row 1 shifts "b" up to index 1; the welcome row stays at 0.
    view->RemoveItem(1);
    ASSERT_EQ(view->ItemCount(), 2);
    EXPECT_EQ(view->GetItemText(1), QStringLiteral("b"));
    EXPECT_EQ(view->GetItemUserValue(1), 2);
    // An index past the end gives an empty nickname.
    EXPECT_EQ(view->GetItemNickname(5), QString());
    view->Clear();
    EXPECT_EQ(view->ItemCount(), 0);
    // After Clear, any point hits row -1.
    EXPECT_EQ(view->HitTest(QPoint(10, 10)).row, -1);
}

TEST(ChatViewMemory, APictureDroppedFromTheCacheKeepsItsPlaceOnResize)
{
    QWidget parent;
    parent.resize(575, 304);
    // A budget of 64*1024 holds only one of the two decoded pictures.
    ImageCache small(64 * 1024); // room for one picture at a time
    // a.png is 1000x500 and every other URL gives 300x500.
    small.setFetcher([](const QString& url) { return pngOf(url.endsWith(QLatin1String("a.png")) ? 1000 : 300, 500); });
    auto* view = new ChatView(&small);
    ASSERT_TRUE(view->Create(&parent, 0, 0, 575, 304, 0, true));
    const ChatImage a = ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/a.png"));
    const ChatImage b = ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/b.png"));
    const int rowA = view->AddPictureMessage(QString(), ChatImage(), a, false, 0, false);
    ASSERT_TRUE(waitFor([&] { return view->GetItem(rowA).pictureRect.size() == QSize(200, 100); }));
    view->AddPictureMessage(QString(), ChatImage(), b, false, 0, false);
    ASSERT_TRUE(waitFor([&] { return small.isSettled(b); }));
    // Loading b pushed a out of the cache while b's row stayed.
    ASSERT_FALSE(small.isSettled(a)) << "the first picture was dropped";
    EXPECT_LE(small.totalCost(), small.maxCost());
    view->Move(std::nullopt, std::nullopt, 500, std::nullopt);
    // The row keeps the 200x100 it had, although its picture is no longer cached when it is laid
    // out again.
    EXPECT_EQ(view->GetItem(rowA).pictureRect.size(), QSize(200, 100));
}

namespace {

// A message of `n` characters with a line break now and then and a marked end.
QString longText(int n)
{
    QString text;
    const QString words = QStringLiteral("今晚的歌单真不错，我们一起听歌吧。");
    // The 17-character phrase is repeated, trimmed to fit n - 6. A line break follows whenever the
    // length before the append is below 17 modulo 700, so the first phrase is followed by a break.
    while (text.size() < n - 6)
        text += words.left(std::min<int>(words.size(), n - 6 - text.size())) + (text.size() % 700 < 17 ? "\n" : "");
    // The last 6 characters are the end marker. For n = 5000 that is 4994 characters of body plus
    // 6.
    return text.left(n - 6) + QStringLiteral("【到此结束】").left(6);
}

} // namespace

// A very long text is folded to its first lines under "展开"; pressing it
// shows the whole text in a bubble that grows (no height cap cuts it), and
// "收起" folds it again. The item keeps the whole text for copying.
TEST_F(ChatViewTest, AVeryLongTextFoldsAndUnfoldsWhole)
{
    const QString text = longText(5000);
    ASSERT_EQ(text.size(), 5000);
    const int row = view->AddMessage(QStringLiteral("小红"), ChatImage(), text, 0, false, false, 0, true);
    view->ScrollToEnd();
    const ChatItem folded = view->GetItem(row);
    EXPECT_EQ(view->GetItemText(row), text) << "the whole text, for 复制";
    // The height the whole text would take at the folded text width.
    const QSize whole = view->layout().wrapped(text, folded.textRect.width());
    ASSERT_FALSE(folded.foldRect.isEmpty());
    EXPECT_LT(folded.textRect.height(), whole.height());
    EXPECT_EQ(folded.foldRect.top(), folded.textRect.bottom() + 1) << "展开 under the lines shown";
    // Folded, the row stays at most 400 high.
    EXPECT_LE(folded.height, 400);
    // Short texts never fold.
    const int shortRow =
        view->AddMessage(QStringLiteral("小红"), ChatImage(), text.left(200), 0, false, false, 0, true);
    EXPECT_TRUE(view->GetItem(shortRow).foldRect.isEmpty());
    // Removing the short row leaves the long text as the last row, so ScrollToEnd brings it into
    // view again.
    view->RemoveItem(shortRow);

    std::vector<int> contentClicks;
    view->SetContentClickHandler([&](int r) { contentClicks.push_back(r); });
    auto pressFold = [&] {
        // Scrolling to the end first, and reading the item again each time, keeps the click on the
        // fold control after heights change.
        view->ScrollToEnd();
        const ChatItem it = view->GetItem(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          it.foldRect.center() + QPoint(0, view->RowRect(row).top()));
    };
    pressFold();
    // The toggle is posted, so the test waits for expanded to change.
    ASSERT_TRUE(waitFor([&] { return view->GetItem(row).expanded; }));
    const ChatItem open = view->GetItem(row);
    // (The list may have narrowed for its scroll bar meanwhile.)
    EXPECT_EQ(open.textRect.height(), view->layout().wrapped(text, open.textRect.width()).height())
        << "every line shown";
    EXPECT_GT(open.textRect.height(), 1000) << "no cap cuts it";
    EXPECT_EQ(open.height, view->RowRect(row).height());
    // The scroll range grows with the open row, so all of it can be scrolled through.
    EXPECT_GT(view->verticalScrollBar()->maximum(), open.height - view->viewport()->height() - 50);

    pressFold(); // "收起"
    ASSERT_TRUE(waitFor([&] { return !view->GetItem(row).expanded; }));
    // Folding again returns the row to its folded height.
    EXPECT_EQ(view->GetItem(row).height, folded.height);
    // Neither press on the fold control counts as a content click.
    EXPECT_TRUE(contentClicks.empty()) << "the fold control is no content click";
}

// http and https addresses in a text are links that open in the browser;
// nothing else is (other schemes, addresses without one).
TEST_F(ChatViewTest, OnlyHttpAndHttpsAddressesInATextAreClickable)
{
    const QString text = QStringLiteral(
        "看这个 https://example.com/a?b=1&c=2 ，还有 http://127.0.0.1:3000/x。"
        "别点 ftp://files.example.com/y 和 file:///etc/passwd 或 javascript:alert(1) 与 www.example.org");
    const int row = view->AddMessage(QStringLiteral("小红"), ChatImage(), text, 0, false, false, 0, true);
    view->ScrollToEnd();
    std::vector<QUrl> opened;
    // The opener is replaced, so link clicks are recorded instead of reaching a browser.
    view->setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    std::vector<int> contentClicks;
    view->SetContentClickHandler([&](int r) { contentClicks.push_back(r); });

    // Where a piece of the text is drawn, in viewport coordinates.
    const ChatItem it = view->GetItem(row);
    auto pointOf = [&](const QString& piece) {
        QTextLayout layout;
        view->layout().prepare(layout, text, it.textRect.width());
        // The piece is found in chatLayoutText(text), the form the layout draws. Going 2
        // characters into the piece places the point inside it, not on its edge.
        const int at = int(chatLayoutText(text).indexOf(piece)) + 2;
        const QTextLine line = layout.lineForTextPosition(at);
        // 2 pixels past the character's cursor position, at mid-line height, still inside the
        // layout's coordinates.
        const QPoint local(int(line.cursorToX(at)) + 2, int(line.y() + line.height() / 2));
        return local + it.textRect.topLeft() + QPoint(0, view->RowRect(row).top());
    };
    struct Case {
        const char* piece;
        const char* link; // empty: not a link
    } const cases[] = {
        {"https://example.com", "https://example.com/a?b=1&c=2"},
        {"http://127.0.0.1", "http://127.0.0.1:3000/x"},
        {"ftp://", ""},
        {"file:///", ""},
        {"javascript:", ""},
        {"www.example", ""},
        {"看这个", ""},
    };
    size_t contents = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const QPoint at = pointOf(QString::fromUtf8(c.piece));
        // LinkAt gives the whole link for a point in an http or https address, and an empty string
        // elsewhere.
        EXPECT_EQ(view->LinkAt(at), QString::fromUtf8(c.link));
        const size_t before = opened.size();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // A click on a link goes to the opener with that URL. Any other click in the text is a
        // content click.
        if (*c.link) {
            ASSERT_TRUE(waitFor([&] { return opened.size() == before + 1; }));
            EXPECT_EQ(opened.back(), QUrl(QString::fromUtf8(c.link)));
        } else {
            ASSERT_TRUE(waitFor([&] { return contentClicks.size() == contents + 1; }));
            EXPECT_EQ(opened.size(), before) << "opened " << opened.back().toString().toStdString();
        }
        // The content-click count is remembered so the next non-link case waits for exactly one
        // more.
        contents = contentClicks.size();
    }
}
