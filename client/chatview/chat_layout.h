#pragma once
// Where every part of a chat row goes, for a given list width. Pure geometry
// over a font: no widget, no painting.
#include <QFont>
#include <QSize>
#include <QString>

#include "chat_item.h"

class QTextLayout;

namespace lirune::client {

class ChatLayout {
public:
    explicit ChatLayout(const QFont& font);

    const QFont& font() const { return m_font; }
    // P: the margin that makes a one-line text bubble exactly 40 pixels high.
    int lineMargin() const { return m_lineMargin; }

    // Natural size of `text` on one line.
    QSize singleLine(const QString& text) const;
    // Size of `text` wrapped at `width` (words first, anywhere when a word
    // does not fit).
    QSize wrapped(const QString& text, int width) const;
    // Lays `text` out for drawing exactly as it was measured.
    void prepare(QTextLayout& layout, const QString& text, int width) const;

    // Fills the item's rectangles and height for list width `width`.
    // `pictureSize` is the natural size of a picture message's picture
    // (invalid while unknown or when there is none).
    void layOut(ChatItem& item, int width, QSize pictureSize = {}) const;

    // The shown size of a picture of natural size `natural` under the
    // content width limit `limit`.
    static QSize fitPicture(QSize natural, int limit);

private:
    void layOutSystemLine(ChatItem& item, int width) const;
    void layOutBubble(ChatItem& item, int width, QSize pictureSize) const;

    QFont m_font;
    int m_lineMargin = 0;
};

// Text as the layout wants it: CR LF, CR and LF become line separators.
QString chatLayoutText(const QString& text);

} // namespace lirune::client
