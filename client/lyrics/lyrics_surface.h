#pragma once
// The top-level widget behind LyricsWindow: shows the painted line with its
// per-pixel alpha, moves with the mouse and ignores close requests while told
// to.
#include <QImage>
#include <QPoint>
#include <QWidget>

namespace lirune::client {

class LyricsSurface : public QWidget {
    Q_OBJECT
public:
    LyricsSurface();

    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    void setDragMove(bool on);
    void setNoClose(bool on);
    bool dragMove() const;
    bool noClose() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QImage m_image;
    bool m_dragging = false; // moving by hand: no window manager move loop
    QPoint m_grab;           // the press point inside the window
};

} // namespace lirune::client
