/*
 * A scroll area that keeps chat rows in m_items and their running tops in m_tops. It lays each row
 * out with ChatLayout at the viewport width and paints only the rows in the dirty area. m_tops has
 * one entry more than m_items: entry i is row i's top in content coordinates, and the last entry
 * is the total height that sets the scroll range. Mouse events become hits on a row's avatar,
 * nickname or bubble. A left click is dispatched through the event loop to signals and optional
 * callbacks. When ImageCache settles a picture, the rows that show it are laid out again.
 */
#include "chat_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QUrl>

#include "chat_links.h"
#include "chat_pictures.h"
#include "image_cache.h"

namespace lirune::client {

namespace {

const QColor kNicknameColor(128, 128, 128);

int clampStyle(int style)
{
    const int count = int(ChatPictures::instance().skins.size());
    // Any index outside the skin list falls back to 0, so with three skins only 0, 1 and 2 pass
    // through.
    return style < 0 || style >= count ? 0 : style;
}

} // namespace

ChatView::ChatView(ImageCache* cache)
    : m_cache(cache), m_layout(QApplication::font()),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("ChatView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    // Tracking delivers move events with no button held, so the cursor can change over links.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    if (m_cache)
        connect(m_cache, &ImageCache::imageSettled, this, &ChatView::onImageSettled);
}

bool ChatView::Create(QWidget* parent, int x, int y, int width, int height, int borderStyle, bool showNicknames)
{
    // A second call, or a call without a parent, does nothing and returns false. Negative sizes
    // become 0.
    if (m_created || !parent)
        return false;
    setParent(parent);
    setFrameShape(borderStyle == 0 ? QFrame::NoFrame : QFrame::StyledPanel);
    setGeometry(x, y, std::max(width, 0), std::max(height, 0));
    m_showNicknames = showNicknames;
    m_created = true;
    AddWelcomeLine();
    show();
    return true;
}

void ChatView::AddWelcomeLine()
{
    AddSystemLine(QStringLiteral("欢迎进入Lirune的聊天室"), 0);
}

void ChatView::SetShowNicknames(bool show)
{
    m_showNicknames = show;
    // Only rows whose flag differs are laid out again, and offsets are rebuilt only when at least
    // one changed.
    bool changed = false;
    for (auto& item : m_items) {
        if (item.showNickname != show) {
            item.showNickname = show;
            layOutItem(item);
            changed = true;
        }
    }
    if (changed)
        recomputeOffsets();
    viewport()->update();
}

int ChatView::AddMessage(const QString& nickname, const ChatImage& avatar, const QString& text, int style,
                         bool styleGiven, bool ownSide, int userValue, bool showNickname)
{
    ChatItem item = bubbleItem(ChatItemKind::Text, nickname, avatar, ownSide, userValue, showNickname);
    item.text = text;
    // The given style counts only when styleGiven. Otherwise own-side text takes skin 1 and other
    // text skin 0, replacing the default set in bubbleItem.
    item.style = clampStyle(styleGiven ? style : (ownSide ? 1 : 0));
    return append(std::move(item));
}

ChatItem ChatView::bubbleItem(ChatItemKind kind, const QString& nickname, const ChatImage& avatar, bool ownSide,
                              int userValue, bool showNickname)
{
    ChatItem item;
    item.kind = kind;
    item.nickname = nickname;
    item.avatar = avatar;
    // The default skin is 2 on the own side and 0 otherwise. AddMessage overrides it for text.
    item.style = clampStyle(ownSide ? 2 : 0);
    item.ownSide = ownSide;
    item.userValue = userValue;
    item.showNickname = showNickname;
    return item;
}

int ChatView::AddSystemLine(const QString& text, int userValue)
{
    ChatItem item;
    item.kind = ChatItemKind::System;
    item.text = text;
    item.userValue = userValue;
    return append(std::move(item));
}

int ChatView::AddLinkCard(const QString& nickname, const ChatImage& avatar, const QString& title,
                          const ChatImage& thumbnail, const QString& description, const QString& link, bool ownSide,
                          int userValue, bool showNickname)
{
    ChatItem item = bubbleItem(ChatItemKind::LinkCard, nickname, avatar, ownSide, userValue, showNickname);
    item.title = title;
    item.picture = thumbnail;
    // A card with no description shows its link as the text.
    item.text = description.isEmpty() && !link.isEmpty() ? link : description;
    item.link = link;
    return append(std::move(item));
}

int ChatView::AddPictureMessage(const QString& nickname, const ChatImage& avatar, const ChatImage& picture,
                                bool ownSide, int userValue, bool showNickname)
{
    ChatItem item = bubbleItem(ChatItemKind::Picture, nickname, avatar, ownSide, userValue, showNickname);
    item.picture = picture;
    return append(std::move(item));
}

int ChatView::append(ChatItem item)
{
    layOutItem(item);
    m_items.push_back(std::move(item));
    // An empty offset list gets its leading 0 first, so m_tops stays one entry longer than
    // m_items.
    if (m_tops.empty())
        m_tops.push_back(0);
    m_tops.push_back(m_tops.back() + m_items.back().height);
    updateScrollRange();
    viewport()->update();
    return int(m_items.size()) - 1;
}

void ChatView::layOutItem(ChatItem& item)
{
    QSize pictureSize;
    // The natural size comes from the cache when there is one, otherwise from the pixels the
    // handle carries.
    if (item.kind == ChatItemKind::Picture && m_cache)
        pictureSize = m_cache->naturalSize(item.picture);
    else if (item.kind == ChatItemKind::Picture)
        pictureSize = item.picture.pixels().size();
    // A song card whose cover cannot be had shows the placeholder instead of
    // an empty bubble (many songs carry no cover at all).
    if (!pictureSize.isValid() && isMissingCover(item.picture))
        pictureSize = ChatPictures::instance().coverPlaceholder.size();
    // A picture the cache has dropped keeps the size it had; the pixels
    // come back when the row is painted.
    if (!pictureSize.isValid())
        pictureSize = item.pictureSize;
    m_layout.layOut(item, listWidth(), pictureSize);
}

void ChatView::layOutAll()
{
    for (auto& item : m_items)
        layOutItem(item);
    recomputeOffsets();
}

void ChatView::recomputeOffsets()
{
    // Rebuilt from scratch: a single 0, then each row's bottom. With no rows the total height is
    // 0.
    m_tops.assign(1, 0);
    m_tops.reserve(m_items.size() + 1);
    for (const auto& item : m_items)
        m_tops.push_back(m_tops.back() + item.height);
    updateScrollRange();
}

void ChatView::updateScrollRange()
{
    const int total = m_tops.empty() ? 0 : m_tops.back();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The scroll maximum is the content height less the viewport height, never negative. 1000
    // pixels of rows in a 300-pixel viewport scroll from 0 to 700.
    bar->setRange(0, std::max(0, total - viewport()->height()));
}

int ChatView::listWidth() const
{
    return viewport()->width();
}

bool ChatView::isAtEnd() const
{
    // When the content is shorter than the viewport the maximum is 0, so the view counts as at its
    // end.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ChatView::ScrollToEnd()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

void ChatView::onImageSettled(const QString& key)
{
    // A picture's size is known only once it arrives: its row is laid out
    // again. Avatars only need a repaint.
    const bool atEnd = isAtEnd();
    bool relaid = false, repaint = false;
    for (auto& item : m_items) {
        // Picture rows with this key change size. Rows that show it only as an avatar or a card
        // thumbnail keep their geometry.
        if (item.kind == ChatItemKind::Picture && item.picture.key() == key) {
            layOutItem(item);
            relaid = true;
        } else if (item.avatar.key() == key || item.picture.key() == key) {
            repaint = true;
        }
    }
    if (relaid) {
        recomputeOffsets();
        if (atEnd)
            ScrollToEnd();
    }
    if (relaid || repaint)
        viewport()->update();
}

int ChatView::GetItemUserValue(int row) const
{
    return GetItem(row).userValue;
}

QString ChatView::GetItemNickname(int row) const
{
    return GetItem(row).nickname;
}

QString ChatView::GetItemText(int row) const
{
    return GetItem(row).text;
}

QString ChatView::GetItemTitle(int row) const
{
    return GetItem(row).title;
}

QString ChatView::GetItemLink(int row) const
{
    return GetItem(row).link;
}

ChatItem ChatView::GetItem(int row) const
{
    // An out-of-range row gives a default item, so the getters above return empty text or 0.
    if (row < 0 || row >= ItemCount())
        return {};
    return m_items[size_t(row)];
}

void ChatView::RemoveItem(int row)
{
    if (row < 0 || row >= ItemCount())
        return;
    m_items.erase(m_items.begin() + row);
    recomputeOffsets();
    viewport()->update();
}

void ChatView::Clear()
{
    m_items.clear();
    recomputeOffsets();
    viewport()->update();
}

void ChatView::Show(bool bringToFront)
{
    show();
    if (bringToFront) {
        raise();
        activateWindow();
    }
}

void ChatView::Move(std::optional<int> x, std::optional<int> y, std::optional<int> width, std::optional<int> height,
                    bool noRedraw)
{
    const QRect g = geometry();
    // Updates are held off only while the geometry changes.
    setUpdatesEnabled(!noRedraw);
    setGeometry(x.value_or(g.x()), y.value_or(g.y()), std::max(width.value_or(g.width()), 0),
                std::max(height.value_or(g.height()), 0));
    setUpdatesEnabled(true);
}

void ChatView::Destroy()
{
    // deleteLater deletes the view later, from the event loop, so it is still valid when this
    // returns.
    m_created = false;
    hide();
    deleteLater();
}

ChatView::Hit ChatView::HitTest(QPoint pos) const
{
    Hit hit;
    if (m_items.empty() || pos.x() < 0 || pos.x() >= listWidth() || pos.y() < 0 || pos.y() >= viewport()->height())
        return hit;
    // Converts viewport y to content y, then finds the row by binary search. With tops 0, 50, 120
    // and content y 60, upper_bound finds 120 at index 2, giving row 1 and local y 10. At or past
    // the total height the index lands past the last row and nothing is hit.
    const int y = pos.y() + verticalScrollBar()->value();
    auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    const int row = int(it - m_tops.begin()) - 1;
    if (row < 0 || row >= ItemCount())
        return hit;
    const ChatItem& item = m_items[size_t(row)];
    const QPoint local(pos.x(), y - m_tops[size_t(row)]);
    hit.row = row;
    hit.local = local;
    // A point inside a row but on no part keeps the row, with part HitNone. The avatar is checked
    // first, then the nickname, then the bubble.
    if (item.avatarRect.contains(local))
        hit.part = HitAvatar;
    else if (item.nicknameRect.contains(local))
        hit.part = HitNickname;
    else if (item.bubbleRect.contains(local))
        hit.part = HitBubble;
    return hit;
}

QRect ChatView::RowRect(int row) const
{
    if (row < 0 || row >= ItemCount())
        return {};
    // The rectangle is in viewport coordinates, so a row scrolled out of view has a negative or
    // too large top.
    return QRect(0, m_tops[size_t(row)] - verticalScrollBar()->value(), listWidth(), m_items[size_t(row)].height);
}

void ChatView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = HitTest(event->position().toPoint());
        emit pressed();
        // The press is the view's own: passed on, it would reach the frameless
        // window, which starts a move and never sees the release.
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void ChatView::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // The part reported is the one pressed, wherever the button comes up.
    const Hit hit = m_pressed;
    m_pressed = Hit{};
    if (hit.row != -1)
        QMetaObject::invokeMethod(this, [this, hit] { dispatchClick(hit); }, Qt::QueuedConnection);
}

void ChatView::mouseMoveEvent(QMouseEvent* event)
{
    const Hit hit = HitTest(event->position().toPoint());
    bool hand = false;
    if (hit.row >= 0 && hit.part == HitBubble) {
        const ChatItem& item = m_items[size_t(hit.row)];
        // The pointing hand shows over any link card bubble, the fold control, or a web address in
        // a text.
        hand = item.kind == ChatItemKind::LinkCard || item.foldRect.contains(hit.local) ||
               !linkAt(item, hit.local).isEmpty();
    }
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ChatView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Hit hit = HitTest(event->position().toPoint());
    // Only a left double click on a picture bubble opens the picture.
    if (event->button() == Qt::LeftButton && hit.row >= 0 && hit.part == HitBubble &&
        m_items[size_t(hit.row)].kind == ChatItemKind::Picture) {
        emit pictureActivated(hit.row);
        event->accept();
        return;
    }
    // Otherwise a second press, as the list has always taken it.
    mousePressEvent(event);
}

void ChatView::contextMenuEvent(QContextMenuEvent* event)
{
    const Hit hit = HitTest(event->pos());
    // Outside a bubble the event is ignored, leaving it to the parent.
    if (hit.row < 0 || hit.part != HitBubble) {
        event->ignore();
        return;
    }
    emit bubbleMenuRequested(hit.row, event->globalPos());
    event->accept();
}

QString ChatView::linkAt(const ChatItem& item, QPoint local) const
{
    if (item.kind != ChatItemKind::Text || !item.textRect.contains(local))
        return {};
    // The point is made relative to the text's corner, and the text is laid out at the text
    // rectangle's width. That is the width paintBubbleRow draws at, so the character hit is the
    // one drawn.
    return m_layout.linkAt(item.text, item.textRect.width(), local - item.textRect.topLeft());
}

QString ChatView::LinkAt(QPoint pos) const
{
    const Hit hit = HitTest(pos);
    return hit.row < 0 ? QString() : linkAt(m_items[size_t(hit.row)], hit.local);
}

void ChatView::SetExpanded(int row, bool expanded)
{
    // An out-of-range row or an unchanged state does nothing.
    if (row < 0 || row >= ItemCount() || m_items[size_t(row)].expanded == expanded)
        return;
    m_items[size_t(row)].expanded = expanded;
    layOutItem(m_items[size_t(row)]);
    recomputeOffsets();
    viewport()->update();
}

bool ChatView::activateInText(const Hit& hit)
{
    const ChatItem& item = m_items[size_t(hit.row)];
    // The fold control is checked first, then a web address. True tells dispatchClick the click
    // was used, even when no opener is set and the address stays unopened.
    if (item.foldRect.contains(hit.local)) {
        SetExpanded(hit.row, !item.expanded);
        return true;
    }
    const QString link = linkAt(item, hit.local);
    if (link.isEmpty())
        return false;
    const QUrl url(link);
    if (IsWebLink(url) && m_openUrl)
        m_openUrl(url);
    return true;
}

void ChatView::dispatchClick(const Hit& hit)
{
    const int row = hit.row;
    if (row < 0 || row >= ItemCount())
        return;
    // clicked is emitted for every part, HitNone included, before that part's callback runs.
    emit clicked(row, hit.part);
    switch (hit.part) {
    case HitAvatar:
        if (m_faceClick)
            m_faceClick(row);
        break;
    case HitNickname:
        if (m_nicknameClick)
            m_nicknameClick(row);
        break;
    case HitBubble: {
        // A link or the fold control in a text acts by itself.
        if (activateInText(hit))
            break;
        const QString link = m_items[size_t(row)].link;
        if (!link.isEmpty()) {
            // A card's link too opens only as a web address.
            if (IsWebLink(QUrl::fromUserInput(link)) && m_openUrl)
                m_openUrl(QUrl::fromUserInput(link));
        } else if (m_contentClick) {
            m_contentClick(row);
        }
        break;
    }
    default:
        break;
    }
}

void ChatView::resizeEvent(QResizeEvent* event)
{
    // The width the rows were laid out for, or -1 with no rows, tells whether the new width needs
    // a new layout.
    const int before = m_items.empty() ? -1 : m_items.front().laidOutWidth;
    QAbstractScrollArea::resizeEvent(event);
    // This is taken after the base handler but before the scroll range is updated, so it reflects
    // the range for the old size.
    const bool atEnd = isAtEnd();
    if (before != listWidth())
        layOutAll();
    else
        updateScrollRange();
    if (atEnd)
        ScrollToEnd();
}

bool ChatView::isMissingCover(const ChatImage& handle) const
{
    // A cover the cache has settled with no size counts as missing and is drawn as the
    // placeholder.
    return handle.source() == ChatImage::Source::Cover && m_cache && m_cache->isSettled(handle) &&
           !m_cache->naturalSize(handle).isValid();
}

QImage ChatView::imageFor(const ChatImage& handle) const
{
    if (handle.isNull())
        return {};
    // A handle carrying its own pixels needs no cache.
    if (handle.source() == ChatImage::Source::Pixels)
        return handle.pixels();
    return m_cache ? m_cache->image(handle) : QImage();
}

void ChatView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    // The viewport does not fill its own background, so each dirty area is painted white first.
    p.fillRect(event->rect(), Qt::white);
    if (m_items.empty())
        return;
    const int offset = verticalScrollBar()->value();
    const int top = event->rect().top() + offset, bottom = event->rect().bottom() + offset;
    // The first row drawn is the one holding the dirty area's top, found as in HitTest. Drawing
    // stops at the first row that starts below the bottom. Scrolled by 100, a dirty area from 0 to
    // 299 covers content 100 to 399.
    auto first = std::upper_bound(m_tops.begin(), m_tops.end(), top);
    for (int row = std::max(int(first - m_tops.begin()) - 1, 0); row < ItemCount(); ++row) {
        const int y = m_tops[size_t(row)];
        if (y > bottom)
            break;
        p.save();
        p.translate(0, y - offset);
        // Each row is painted in its own coordinates and clipped to its height, so nothing spills
        // into a neighbouring row.
        p.setClipRect(QRect(0, 0, listWidth(), m_items[size_t(row)].height));
        paintRow(p, m_items[size_t(row)]);
        p.restore();
    }
}

void ChatView::paintRow(QPainter& p, const ChatItem& item) const
{
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (item.kind != ChatItemKind::System) {
        paintBubbleRow(p, item);
        return;
    }
    const BubbleSkin& skin = ChatPictures::instance().systemSkin;
    skin.draw(p, item.bubbleRect);
    p.setFont(m_layout.font());
    p.setPen(skin.textColor());
    QString flat = item.text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Notices are drawn on one line: line breaks become spaces, and a text too long is elided at
    // the right.
    const QString shown = p.fontMetrics().elidedText(flat, Qt::ElideRight, item.textRect.width());
    p.drawText(item.textRect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void ChatView::paintBubbleRow(QPainter& p, const ChatItem& item) const
{
    const ChatPictures& pics = ChatPictures::instance();
    // Avatar, rounded like the rest of the interface.
    QImage avatar = imageFor(item.avatar);
    // A missing avatar is drawn as the default one. A cover handle known to have no picture gets
    // the cover placeholder instead.
    if (avatar.isNull())
        avatar = isMissingCover(item.avatar) ? pics.coverPlaceholder : pics.defaultAvatar;
    {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(item.avatarRect), 8, 8);
        // The rounded clip is intersected, so it stays inside the row clip from paintEvent.
        p.setClipPath(clip, Qt::IntersectClip);
        p.drawImage(item.avatarRect, avatar);
        p.restore();
    }

    // The style is clamped again, so a style out of range draws skin 0.
    const BubbleSkin& skin = pics.skins[size_t(clampStyle(item.style))];
    skin.draw(p, item.bubbleRect);
    skin.drawPointer(p, item.bubbleRect, item.ownSide);

    p.setFont(m_layout.font());
    if (item.nicknameRect.width() > 0) {
        p.setPen(kNicknameColor);
        const QString name = p.fontMetrics().elidedText(item.nickname, Qt::ElideRight, item.nicknameRect.width());
        p.drawText(item.nicknameRect, (item.ownSide ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, name);
    }

    switch (item.kind) {
    case ChatItemKind::Text: {
        QTextLayout layout;
        m_layout.prepare(layout, item.text, item.textRect.width());
        p.setPen(skin.textColor());
        p.save();
        // Clipping to textRect is what folds a text. While collapsed its height is only the folded
        // height, so the lines below are cut off.
        p.setClipRect(item.textRect, Qt::IntersectClip);
        layout.draw(&p, item.textRect.topLeft());
        p.restore();
        if (!item.foldRect.isEmpty()) {
            p.setPen(chatLinkColour());
            p.drawText(item.foldRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       item.expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
        }
        break;
    }
    case ChatItemKind::Picture: {
        QImage picture = imageFor(item.picture);
        if (picture.isNull() && isMissingCover(item.picture))
            picture = pics.coverPlaceholder;
        // Until the picture is available, only the bubble is drawn.
        if (!picture.isNull() && !item.pictureRect.isEmpty())
            p.drawImage(item.pictureRect, picture);
        break;
    }
    default: {
        // A card uses the default thumbnail when it has none. Its title is elided on one line, and
        // its description is laid out as a text but clipped to its 40-pixel box.
        QImage thumb = imageFor(item.picture);
        if (thumb.isNull())
            thumb = pics.defaultThumbnail;
        p.drawImage(item.pictureRect, thumb);
        p.setPen(Qt::black);
        p.drawText(item.titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(item.title, Qt::ElideRight, item.titleRect.width()));
        QTextLayout layout;
        m_layout.prepare(layout, item.text, item.textRect.width());
        p.setPen(kNicknameColor);
        p.save();
        p.setClipRect(item.textRect, Qt::IntersectClip);
        layout.draw(&p, item.textRect.topLeft());
        p.restore();
        break;
    }
    }
}

} // namespace lirune::client
