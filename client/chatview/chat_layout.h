#pragma once
// Where every part of a chat row goes, for a given list width. Pure geometry
// over a font: no widget, no painting.
#include <QColor>
#include <QFont>
#include <QPoint>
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
    // A text folds when it wraps to more lines than this.
    static constexpr int kFoldLines = 12;

    // Size of `text` wrapped at `width` (words first, anywhere when a word
    // does not fit).
    QSize wrapped(const QString& text, int width) const;
    // Lays `text` out for drawing exactly as it was measured; its web links
    // are underlined in the link colour.
    void prepare(QTextLayout& layout, const QString& text, int width) const;
    // The position in `text` (laid out at `width`) under `point`, relative
    // to the text's top-left corner; -1 when the point is on no character.
    int positionAt(const QString& text, int width, QPoint point) const;
    // The web address under `point` of a text laid out at `width`; empty
    // when there is none.
    QString linkAt(const QString& text, int width, QPoint point) const;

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

    struct Measured {
        QSize size;
        int lines = 0;
        int foldedHeight = 0; // of the first kFoldLines lines
    };
    Measured measure(const QString& text, int width) const;

    QFont m_font;
    int m_lineMargin = 0;
    int m_lineHeight = 0;
};

// Text as the layout wants it: CR LF, CR and LF become line separators.
QString chatLayoutText(const QString& text);
// The colour of links and of the fold control.
QColor chatLinkColour();

} // namespace lirune::client
