/*
 * Holds an image that is already painted and puts it on a frameless, translucent top-level window,
 * so the image's alpha reaches the screen unchanged. The drag and no-close switches are stored as
 * dynamic properties on the widget. A left press either hands the move to the window manager or
 * starts a move by hand, which m_dragging and m_grab track.
 */
#include "lyrics_surface.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace lirune::client {

namespace {
// The window's own switches, kept as properties of the window.
const char* const kHitMove = "Lirune_HitMove";
const char* const kNoClose = "Lirune_NoClose";
} // namespace

LyricsSurface::LyricsSurface()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("LiruneLyricsWindow"));
    setWindowTitle(QStringLiteral("Lirune桌面歌词"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    // A session that ends must not be held up by the lyric line.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { setNoClose(false); });
}

void LyricsSurface::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void LyricsSurface::setDragMove(bool on)
{
    setProperty(kHitMove, on);
}

void LyricsSurface::setNoClose(bool on)
{
    setProperty(kNoClose, on);
}

bool LyricsSurface::dragMove() const
{
    return property(kHitMove).toBool();
}

bool LyricsSurface::noClose() const
{
    return property(kNoClose).toBool();
}

void LyricsSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces pixels instead of blending them, so the transparent fill and the
    // image's own alpha are written as they are.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.drawImage(0, 0, m_image);
}

void LyricsSurface::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragMove())
        return QWidget::mousePressEvent(event);
    // The window manager's own move loop where there is one; by hand otherwise.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // The press point is kept in window coordinates, and each move puts that point under the
    // cursor: a press at (40, 10) with the cursor later at (500, 900) places the window at (460,
    // 890).
    m_grab = event->position().toPoint();
}

void LyricsSurface::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_grab);
    QWidget::mouseMoveEvent(event);
}

void LyricsSurface::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void LyricsSurface::closeEvent(QCloseEvent* event)
{
    if (noClose())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

} // namespace lirune::client
