/*
 * Computes chat-row geometry from a font with QTextLayout. prepare is the one place where text is
 * laid out: line breaks become separators and the addresses WebLinks finds are underlined.
 * measure, positionAt and linkAt all rebuild their layout through prepare, so sizes, hit positions
 * and drawing agree when given the same width. layOut clears an item's rectangles and hands it to
 * the notice or bubble layout, which set rectangles in row coordinates and the row height.
 */
#include "chat_layout.h"

#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "chat_links.h"

namespace lirune::client {

namespace {

constexpr int kRowPad = 5;   // gap above the first part and below the bubble
constexpr int kSideGap = 57; // avatar 5 + 40, then 12 to the bubble
constexpr int kPictureLimit = 200;
constexpr int kPictureMin = 10;

} // namespace

QColor chatLinkColour()
{
    return QColor(0x25, 0x63, 0xEB);
}

QString chatLayoutText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return t;
}

ChatLayout::ChatLayout(const QFont& font) : m_font(font)
{
    // Measured on a two-character Chinese sample so CJK text, the usual
    // content, sits exactly centred.
    const int h = singleLine(QStringLiteral("\u4E2D\u6587")).height();
    // Half of what one line leaves of 40 pixels. An 18-pixel line gives 11, and 18 + 2 x 11 = 40.
    // An odd line height leaves a pixel short, which the 40-pixel bubble minimum makes up.
    m_lineMargin = (40 - h) / 2;
    m_lineHeight = h;
}

void ChatLayout::prepare(QTextLayout& layout, const QString& text, int width) const
{
    const QString shown = chatLayoutText(text);
    layout.setText(shown);
    layout.setFont(m_font);
    QList<QTextLayout::FormatRange> formats;
    // Links are found in the converted text, so their offsets match layout positions even where a
    // CR LF pair has become one character.
    for (const TextLink& link : WebLinks(shown)) {
        QTextLayout::FormatRange range;
        range.start = link.start;
        range.length = link.length;
        range.format.setForeground(chatLinkColour());
        range.format.setFontUnderline(true);
        formats.push_back(range);
    }
    layout.setFormats(formats);
    QTextOption option;
    // A negative width gives one unwrapped line of natural width. Otherwise every line gets the
    // width, and lines are stacked from the top.
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (width >= 0)
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

ChatLayout::Measured ChatLayout::measure(const QString& text, int width) const
{
    QTextLayout layout;
    prepare(layout, text, width);
    qreal w = 0, h = 0, folded = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        w = std::max(w, line.naturalTextWidth());
        h += line.height();
        // folded stops growing after the first kFoldLines lines. With fewer lines it equals the
        // full height.
        if (i < kFoldLines)
            folded = h;
    }
    return {QSize(int(std::ceil(w)), int(std::ceil(h))), layout.lineCount(), int(std::ceil(folded))};
}

QSize ChatLayout::wrapped(const QString& text, int width) const
{
    return measure(text, width).size;
}

int ChatLayout::positionAt(const QString& text, int width, QPoint point) const
{
    QTextLayout layout;
    prepare(layout, text, width);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() || point.y() >= line.y() + line.height())
            continue;
        if (point.x() < 0 || point.x() >= line.naturalTextWidth())
            return -1;
        return line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
    }
    return -1;
}

QString ChatLayout::linkAt(const QString& text, int width, QPoint point) const
{
    const int at = positionAt(text, width, point);
    if (at < 0)
        return {};
    // positionAt indexes the converted text, so the links are looked up in the same converted
    // text.
    for (const TextLink& link : WebLinks(chatLayoutText(text)))
        if (at >= link.start && at < link.start + link.length)
            return link.url;
    return {};
}

QSize ChatLayout::singleLine(const QString& text) const
{
    // One line: line breaks inside a notice or a name are shown as spaces.
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return wrapped(flat, -1);
}

QSize ChatLayout::fitPicture(QSize natural, int limit)
{
    if (!natural.isValid() || natural.isEmpty())
        return QSize(kPictureMin, kPictureMin);
    // The box is the limit capped at kPictureLimit, at least 1 wide, and three quarters as high.
    // Under limit 500, 800 x 300 fits a 200 x 150 box as 200 x 75. 100 x 400 needs only the height
    // step and becomes 38 x 150.
    const int boxW = std::max(std::min(limit, kPictureLimit), 1);
    const int boxH = boxW * 3 / 4;
    double w = natural.width(), h = natural.height();
    if (w > boxW) {
        h = h * boxW / w;
        w = boxW;
    }
    if (h > boxH) {
        w = w * boxH / h;
        h = boxH;
    }
    const int iw = int(std::lround(w)), ih = int(std::lround(h));
    // The aspect ratio is not kept here: 1000 x 20 scales to 200 x 4 and becomes 10 x 10.
    if (iw < kPictureMin || ih < kPictureMin)
        return QSize(kPictureMin, kPictureMin);
    return QSize(iw, ih);
}

void ChatLayout::layOut(ChatItem& item, int width, QSize pictureSize) const
{
    item.laidOutWidth = width;
    // Clearing first means a part the new layout leaves unset, such as a fold rectangle, keeps no
    // stale value.
    item.avatarRect = item.pictureRect = item.bubbleRect = item.textRect = item.nicknameRect = item.titleRect =
        item.foldRect = QRect();
    if (item.kind == ChatItemKind::System)
        layOutSystemLine(item, width);
    else
        layOutBubble(item, width, pictureSize);
}

void ChatLayout::layOutSystemLine(ChatItem& item, int W) const
{
    const int P = m_lineMargin;
    // For example, at W = 400 with P = 11 the box is 368. A 60-pixel notice gets the 100-pixel
    // minimum, is centred at x = 150, and sits in a row 5 + 30 + 5 = 40 high.
    const int box = W - 2 * P - 10;
    const QSize t = singleLine(item.text);
    int bw = std::max(t.width() + 10, 100);
    bw = std::max(std::min(bw, box), 0);
    const int bh = std::max(t.height() + 10, 30);
    const int x = (W - bw) / 2;
    item.bubbleRect = QRect(x, kRowPad, bw, bh);
    item.textRect = item.bubbleRect.adjusted(5, 0, -5, 0);
    item.height = kRowPad + bh + kRowPad;
}

void ChatLayout::layOutBubble(ChatItem& item, int W, QSize pictureSize) const
{
    const int P = m_lineMargin;
    int nw = 0, nh = 0;
    if (!item.nickname.isEmpty() && item.showNickname) {
        const QSize n = singleLine(item.nickname);
        nw = std::max(std::min(std::max(n.width(), 100), W - 20), 0);
        nh = std::max(n.height(), 20);
    }
    // The content width limit, never below 1. W = 400 and P = 11 give 268.
    const int L = std::max(W - 2 * P - 110, 1);
    int c = 0, b = 0, p = 0, fold = 0;
    switch (item.kind) {
    case ChatItemKind::Text: {
        // A bubble grows with its text; past kFoldLines lines it shows those
        // and the fold control under them until it is expanded.
        const Measured t = measure(item.text, L);
        c = t.size.width();
        b = t.size.height();
        // The fold row is added whether or not the text is expanded, since the control shows both
        // ways. The width also grows to fit the fold caption.
        if (t.lines > kFoldLines) {
            if (!item.expanded)
                b = t.foldedHeight;
            fold = m_lineHeight + 4;
            c = std::max(c, singleLine(QStringLiteral("展开")).width());
        }
        p = P;
        break;
    }
    case ChatItemKind::Picture: {
        item.pictureSize = pictureSize;
        const QSize s = fitPicture(pictureSize, L);
        c = s.width();
        b = s.height();
        p = 3;
        break;
    }
    default: // link card
        c = L;
        b = 60;
        p = 5;
        break;
    }

    item.avatarRect = item.ownSide ? QRect(W - 45, 5, 40, 40) : QRect(5, 5, 40, 40);
    int top = kRowPad;
    if (nw != 0 || nh != 0) {
        const int x = item.ownSide ? W - kSideGap - nw : kSideGap;
        item.nicknameRect = QRect(x, kRowPad, nw, nh);
        top = kRowPad + nh;
    }
    const int bw = std::max(c + 2 * p, 60);
    const int bh = std::max(b + fold + 2 * p, 40);
    const int bx = item.ownSide ? W - kSideGap - bw : kSideGap;
    item.bubbleRect = QRect(bx, top, bw, bh);
    switch (item.kind) {
    case ChatItemKind::Text:
        item.textRect = QRect(bx + p, top + p, c, b);
        if (fold > 0)
            item.foldRect = QRect(bx + p, top + p + b, c, fold);
        break;
    case ChatItemKind::Picture:
        item.pictureRect = QRect(bx + p, top + p, c, b);
        break;
    default:
        // A card has a 20-pixel title across the bubble. Below it are a 40 x 40 thumbnail and,
        // beside that, the description in the same 40 pixels.
        item.titleRect = QRect(bx + 5, top + 5, bw - 10, 20);
        item.pictureRect = QRect(item.titleRect.left(), top + 25, 40, 40);
        item.textRect = QRect(QPoint(bx + 5 + 40 + 5, top + 25), QPoint(bx + bw - 5 - 1, top + 65 - 1));
        break;
    }
    item.height = top + bh + kRowPad;
}

} // namespace lirune::client
