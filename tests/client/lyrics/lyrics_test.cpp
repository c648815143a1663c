// The desktop lyrics line: its default look (checked on the pixels of the
// rendered line), the presets, "设置并保存" and gcsz.ini, dragging, the
// "桌面歌词" switch and close requests.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "lyrics_controller.h"
#include "lyrics_window.h"
#include "main_window.h"
#include "personal_page.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;

namespace {

// A started client; when gcszIni is given it is written before StartClient, so the lyric settings
// come from it. Only the default, a null array, skips the file: an empty but non-null array still
// writes an empty gcsz.ini.
struct LyricsClient : TestClient {
    explicit LyricsClient(const QByteArray& gcszIni = {}, const QByteArray& pzIni = {}) : TestClient(pzIni)
    {
        if (!gcszIni.isNull())
            writeBytes(gcszPath(), gcszIni);
        EXPECT_TRUE(app->StartClient());
    }
    // The gcsz.ini the tests write and check, in the client's config directory.
    QString gcszPath() const { return QDir(configDir.path()).filePath(QStringLiteral("gcsz.ini")); }
    LyricsController* controller() const { return app->findChild<LyricsController*>(); }
    LyricsWindow* lyrics() const { return controller()->window(); }
    PersonalPage* page() const { return window()->personalPage(); }
};

// Ink: where the line itself is drawn (opaque), and its fill away from the
// edges (every neighbour opaque too).
bool opaque(const QImage& img, int x, int y)
{
    // Pixels outside the image count as not opaque, so a pixel within two of the border never
    // passes interior().
    return x >= 0 && y >= 0 && x < img.width() && y < img.height() && qAlpha(img.pixel(x, y)) == 255;
}
bool interior(const QImage& img, int x, int y)
{
    // A 5×5 block around the pixel must be fully opaque, which keeps the edges, where outline and
    // antialiasing sit, out of the colour averages.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (!opaque(img, x + dx, y + dy))
                return false;
    return true;
}

// The average fill colour of the interior pixels in rows [from, to).
QColor averageFill(const QImage& img, int from, int to)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    // Rows are clamped to the image, so callers may pass a band that runs past the top or bottom.
    for (int y = std::max(from, 0); y < std::min(to, img.height()); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (interior(img, x, y)) {
                const QColor c = QColor::fromRgba(img.pixel(x, y));
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
    // With no interior pixel the result is an invalid QColor, so the colour checks fail instead of
    // dividing by zero.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// First and last rows with ink.
std::pair<int, int> inkRows(const QImage& img)
{
    // Both stay -1 when no row has an interior pixel.
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (interior(img, x, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
                // One interior pixel marks the row, so the rest of it is skipped.
                break;
            }
    return {top, bottom};
}

// The bounding box of the pixels at least a little covered.
QRect drawnArea(const QImage& img)
{
    // Stays a null rect when no pixel reaches alpha 60; otherwise it grows to enclose each such
    // pixel.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) >= 60)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(LyricsLook, WithoutGcszIniTheWelcomeLineHasTheDefaultStyle)
{
    LyricsClient c;
    LyricsWindow* w = c.lyrics();
    ASSERT_TRUE(w->Exists());
    EXPECT_EQ(w->text(), QStringLiteral("欢迎进入Lirune系统"));
    EXPECT_EQ(w->font().pixelSize(), 45);
    EXPECT_TRUE(w->font().bold());
    EXPECT_FALSE(w->font().italic());
    // No tofu: the family obtained draws Chinese.
    EXPECT_TRUE(QFontMetricsF(w->font()).inFontUcs4(U'歌')) << w->font().family().toStdString();

    // Across the bottom of the work area, 150 high.
    EXPECT_EQ(w->Height(), 150);
    // A QRect's bottom() is top plus height minus one, hence the +1: the window's lower edge meets
    // the work area's.
    EXPECT_EQ(w->Top() + w->Height(), QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1);

    const QImage img = w->RenderImage();
    // Fully transparent around the line.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);

    // Red at the top of the letters, yellow at the bottom.
    const auto [top, bottom] = inkRows(img);
    // Ink more than 20 rows tall leaves a quarter band of at least 5 rows for each average.
    ASSERT_GT(bottom - top, 20);
    // For ink on rows 40 to 84, band is 11: the upper average covers rows 40–50 and the lower rows
    // 73–84.
    const int band = (bottom - top) / 4;
    const QColor upper = averageFill(img, top, top + band);
    const QColor lower = averageFill(img, bottom - band, bottom + 1);
    EXPECT_GT(upper.red(), 230);
    EXPECT_LT(upper.green(), 110);
    EXPECT_GT(lower.red(), 230);
    EXPECT_GT(lower.green(), 150);
    EXPECT_GT(lower.green() - upper.green(), 80);
    EXPECT_LT(std::max(upper.blue(), lower.blue()), 30);

    // A black outline: without it no dark opaque pixels are left at the edges.
    auto darkEdges = [](const QImage& i) {
        // The fill runs from red to yellow, so pixels this dark and this opaque can only be
        // outline or shadow.
        int n = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x) {
                const QRgb p = i.pixel(x, y);
                if (qAlpha(p) >= 200 && qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90)
                    ++n;
            }
        return n;
    };
    // The shadow goes first, so the dark pixels counted in noShadow come from the outline alone.
    w->SetShadow(0, 0, 0, false);
    const QImage noShadow = w->RenderImage();
    w->SetTextColors(255, 65535, -1, 1);
    EXPECT_GT(darkEdges(noShadow), 200);
    EXPECT_LT(darkEdges(w->RenderImage()), darkEdges(noShadow) / 10);

    // The shadow: black, at most alpha 150, 2 pixels right and down: it
    // widens the drawn area at the right and bottom only.
    int maxAlpha = 0;
    bool black = true;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(noShadow.pixel(x, y)) == 0 && qAlpha(img.pixel(x, y)) != 0) {
                const QRgb p = img.pixel(x, y);
                maxAlpha = std::max(maxAlpha, qAlpha(p));
                black = black && qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0;
            }
    EXPECT_TRUE(black);
    // At least 90, so a shadow is really drawn and not just a faint trace.
    EXPECT_GE(maxAlpha, 90);
    EXPECT_LE(maxAlpha, 150);
    const QRect with = drawnArea(img), without = drawnArea(noShadow);
    EXPECT_EQ(with.left(), without.left());
    EXPECT_EQ(with.top(), without.top());
    // A margin of 1 lets the area grow by 1 to 3 pixels at the right and bottom.
    EXPECT_NEAR(with.right() - without.right(), 2, 1);
    EXPECT_NEAR(with.bottom() - without.bottom(), 2, 1);
}

TEST(LyricsLook, AWideLineIsCentredAndClippedNotWrapped)
{
    LyricsClient c;
    LyricsWindow* w = c.lyrics();
    // 200 characters at the default 45 px size are far wider than the window.
    w->SetLine(QString(200, QChar(u'歌')), 0);
    const QImage img = w->RenderImage();
    const auto [top, bottom] = inkRows(img);
    // A single line's ink at 45 px stays well under 80 rows; a wrapped second line would go past
    // that.
    EXPECT_LT(bottom - top, 80) << "one line only";
    // Centred and cut at both edges.
    const QRect area = drawnArea(img);
    // Ink in column 0 and in the last column means the text ran past both edges, as a centred line
    // does, instead of starting at the left.
    EXPECT_EQ(area.left(), 0);
    EXPECT_EQ(area.right(), img.width() - 1);
}

TEST(LyricsLook, HighlightCoversThePercentGiven)
{
    LyricsClient c;
    LyricsWindow* w = c.lyrics();
    // With the shadow off, differences between the three renders come from the highlight only.
    w->SetShadow(0, 0, 0, false);
    w->SetLine(QString(8, QChar(u'国')), 0);
    const QImage plain = w->RenderImage();
    w->SetLine(QString(8, QChar(u'国')), 250); // above 100: the whole line
    const QImage whole = w->RenderImage();
    w->SetLine(QString(8, QChar(u'国')), 50);
    const QImage half = w->RenderImage();
    auto differs = [](const QImage& a, const QImage& b, int x0, int x1) {
        for (int y = 0; y < a.height(); ++y)
            for (int x = x0; x < x1; ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return true;
        return false;
    };
    // Eight equal glyphs centred put 50% at the image's middle; the 2-pixel margins around mid
    // leave room for where the highlight's edge falls.
    const int mid = plain.width() / 2;
    EXPECT_TRUE(differs(plain, whole, 0, mid));
    EXPECT_TRUE(differs(plain, whole, mid, plain.width()));
    EXPECT_TRUE(differs(plain, half, 0, mid - 2));
    EXPECT_FALSE(differs(plain, half, mid + 2, plain.width()));
}

TEST(LyricsSettings, APresetChangesTheGradientAndSavesNothing)
{
    LyricsClient c;
    PersonalPage* page = c.page();
    // activated is emitted by hand because setCurrentIndex does not emit it, and the preset is
    // applied on activation.
    page->presets->setCurrentIndex(4);
    emit page->presets->activated(4); // 浪漫紫
    EXPECT_EQ(LyricsController::pickerColour(page->colours[0]), 16711824);
    EXPECT_EQ(LyricsController::pickerColour(page->colours[1]), 16754943);
    EXPECT_EQ(LyricsController::pickerColour(page->colours[2]), 0);
    EXPECT_EQ(page->gradient->currentText(), QStringLiteral("三色渐变"));

    // Purple at the top and bottom of the letters, pink in the middle.
    const QImage img = c.lyrics()->RenderImage();
    const auto [top, bottom] = inkRows(img);
    // Fifths here: for ink on rows 40 to 90, band is 10, the upper average takes rows 40–49 and
    // the centre rows 60–69 around middle 65.
    const int band = (bottom - top) / 5;
    const int middle = (top + bottom) / 2;
    const QColor upper = averageFill(img, top, top + band);
    const QColor centre = averageFill(img, middle - band / 2, middle + band / 2);
    EXPECT_GT(upper.blue(), 230);
    EXPECT_LT(upper.green(), centre.green() - 50);
    EXPECT_GT(centre.green(), 120);
    EXPECT_GT(centre.red(), 200);

    // The preset changes the picker colours, the gradient and the line, but no file.
    EXPECT_FALSE(QFile::exists(c.gcszPath()));
}

TEST(LyricsSettings, SetAndSaveWritesGcszIniInGbkWithTheSizeIndex)
{
    LyricsClient c;
    PersonalPage* page = c.page();
    page->fontName->setCurrentIndex(2);
    page->fontSize->setCurrentIndex(4); // 50
    page->italic->setChecked(true);
    page->presets->setCurrentIndex(1);
    emit page->presets->activated(1); // 海洋蓝
    // Nothing is written before this click; the font, italic and preset chosen above reach the
    // file through it.
    QTest::mouseClick(page->applyFont, Qt::LeftButton);

    EXPECT_EQ(c.lyrics()->font().pixelSize(), 50);
    EXPECT_TRUE(c.lyrics()->font().italic());
    // 字体大小 holds the combo index 4, not the 50 pixels, and the file is compared byte for byte, in
    // GBK with CRLF line ends.
    EXPECT_EQ(readBytes(c.gcszPath()), gbk(QStringLiteral("[GECI]\r\n字体型号=2\r\n字体大小=4\r\n字体加粗=真\r\n"
                                                          "字体选中=真\r\n字体下划线=假\r\n[YANSE]\r\n"
                                                          "文字颜色1=14511872\r\n文字颜色2=16777215\r\n"
                                                          "文字颜色3=0\r\n文字渐变=1\r\n")));
}

TEST(LyricsSettings, GcszIniFillsThePageAndTheWindow)
{
    // Each case: a gcsz.ini, then the size index, pixel size, bold, first colour and gradient
    // index the client must show for it.
    struct Case {
        const char* name;
        QString file;
        int sizeIndex;
        int pixels;
        bool bold;
        int colour1;
        int gradient;
    } cases[] = {
        {"stored",
         QStringLiteral("[GECI]\r\n字体型号=1\r\n字体大小=3\r\n字体加粗=假\r\n字体选中=真\r\n字体下划线=假\r\n"
                        "[YANSE]\r\n文字颜色1=57472\r\n文字颜色2=32768\r\n文字颜色3=0\r\n文字渐变=0\r\n"),
         3, 45, false, 57472, 0},
        {"unreadable", QStringLiteral("[GECI]\r\n字体大小=abc\r\n字体加粗=yes\r\n[YANSE]\r\n文字颜色1=x\r\n"), 0, 30,
         false, 0, 0},
        {"out of range", QStringLiteral("[GECI]\r\n字体大小=9\r\n字体加粗=真\r\n[YANSE]\r\n文字渐变=7\r\n"), 0, 30,
         true, 0, 0},
    };
    // A fresh client per case, each starting from its own gcsz.ini.
    for (const Case& k : cases) {
        LyricsClient c(gbk(k.file));
        // Unreadable and out-of-range values fall back to size index 0 (30 px), colour 0 and
        // gradient 0; bold is true only for 真, so "yes" reads as false, and 真 holds even beside a
        // bad size.
        EXPECT_EQ(c.page()->fontSize->currentIndex(), k.sizeIndex) << k.name;
        EXPECT_EQ(c.lyrics()->font().pixelSize(), k.pixels) << k.name;
        EXPECT_EQ(c.lyrics()->font().bold(), k.bold) << k.name;
        EXPECT_EQ(LyricsController::pickerColour(c.page()->colours[0]), k.colour1) << k.name;
        EXPECT_EQ(c.page()->gradient->currentIndex(), k.gradient) << k.name;
    }
}

TEST(LyricsWindowBehaviour, DraggingMovesTheWindow)
{
    LyricsClient c;
    QWidget* surface = c.lyrics()->widget();
    const QPoint before = surface->pos();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 50));
    // The move carries a global position 40 left of and 70 above the press, and the window must
    // move by that same amount.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 50), surface->mapToGlobal(QPointF(100, 50)) + QPointF(-40, -70),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(60, -20));
    EXPECT_EQ(surface->pos(), before + QPoint(-40, -70));

    // Without dragging switched on the line stays put.
    c.lyrics()->SetDragMove(false);
    // The baseline is taken after SetDragMove, so only the drag itself is measured.
    const QPoint settled = surface->pos();
    QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 50));
    // The same move event again; with dragging off it must leave the window where it is.
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(surface->pos(), settled);
}

// The line spans the whole bottom of the work area, over other programs'
// windows: only where it draws may it take the pointer, or that strip of
// every window below becomes unclickable.
TEST(LyricsWindowBehaviour, OnlyTheDrawnLineTakesThePointer)
{
    LyricsClient c;
    LyricsWindow* w = c.lyrics();
    QWidget* surface = w->widget();
    for (const QString& line :
         {QStringLiteral("欢迎进入Lirune系统"), QStringLiteral("短"), QString(200, QChar(u'歌'))}) {
        SCOPED_TRACE(line.left(10).toStdString());
        w->SetLine(line, 0);
        const QRegion mask = surface->mask();
        ASSERT_FALSE(mask.isEmpty()) << "an empty mask takes the pointer everywhere";
        const QImage img = w->RenderImage();
        const QRect drawn = drawnArea(img);
        int inkOutside = 0;
        // Any alpha above 0 counts here, unlike drawnArea's 60, so faint shadow and antialiased
        // pixels must lie inside the mask too.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 0 && !mask.contains(QPoint(x, y)))
                    ++inkOutside;
        EXPECT_EQ(inkOutside, 0) << "the shadow and outline are part of the line";
        // Nothing is let through above and below a short line.
        if (drawn.width() < img.width() / 2) {
            // Points near two opposite corners lie well away from a short, centred line's ink.
            EXPECT_FALSE(mask.contains(QPoint(2, 2)));
            EXPECT_FALSE(mask.contains(QPoint(img.width() - 3, img.height() - 3)));
            EXPECT_LT(mask.boundingRect().width(), img.width() / 2);
        }
    }
    // An empty line takes (almost) nothing.
    w->SetLine(QString(), 0);
    // An empty mask would take the pointer everywhere, so an empty line keeps a mask of at most 4
    // pixels instead.
    ASSERT_FALSE(surface->mask().isEmpty());
    EXPECT_LE(surface->mask().boundingRect().width() * surface->mask().boundingRect().height(), 4);
    // A background fills the whole window, which then takes the pointer.
    w->SetLine(QStringLiteral("短"), 0);
    w->SetBackground(0, 128, true);
    EXPECT_TRUE(surface->mask().isEmpty());
}

TEST(LyricsWindowBehaviour, TheSwitchHidesAndShowsItAndCloseIsIgnored)
{
    LyricsClient c;
    QWidget* surface = c.lyrics()->widget();
    QCheckBox* box = c.find<QCheckBox>(QStringLiteral("是否显示歌词"));
    EXPECT_TRUE(surface->isVisible());
    // click() toggles the box and emits its signals, as a user's click would.
    box->click();
    EXPECT_FALSE(surface->isVisible());
    box->click();
    EXPECT_TRUE(surface->isVisible());

    // close() returns false when the close is refused, and the window stays visible.
    EXPECT_FALSE(surface->close());
    EXPECT_TRUE(surface->isVisible());
    // A session that ends is not held up.
    c.lyrics()->SetNoClose(false);
    EXPECT_TRUE(surface->close());
}

TEST(LyricsWindowBehaviour, PzIniCanHideItAtStart)
{
    LyricsClient hidden({}, windIni({{QStringLiteral("是否显示歌词"), QStringLiteral("假")}}));
    EXPECT_FALSE(hidden.lyrics()->widget()->isVisible());
    // Only 假 hides the line; any other value, such as 也许, leaves it shown.
    LyricsClient other({}, windIni({{QStringLiteral("是否显示歌词"), QStringLiteral("也许")}}));
    EXPECT_TRUE(other.lyrics()->widget()->isVisible());
}

TEST(LyricsSettings, APickerTakesTheChosenColourAsItsValue)
{
    LyricsClient c;
    QPushButton* picker = c.page()->colours[2];
    // The click opens a QColorDialog under the main window, starting from the picker's colour,
    // black for the third.
    QTest::mouseClick(picker, Qt::LeftButton);
    auto* dialog = c.window()->findChild<QColorDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currentColor(), QColor(0, 0, 0));
    // 0, 111, 221 packs as 221×65536 + 111×256 + 0 = 14511872, the value checked below.
    dialog->setCurrentColor(QColor(0, 111, 221));
    // accept() closes the dialog with the chosen colour, which the picker then takes as its value.
    dialog->accept();
    // Red in the low byte, blue in the high byte.
    EXPECT_EQ(LyricsController::pickerColour(picker), 14511872);
    // Shown on "设置并保存", not before.
    EXPECT_FALSE(QFile::exists(c.gcszPath()));
}
