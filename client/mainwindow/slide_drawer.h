#pragma once
// A drawer of the chat page and its slide. The drawer's x position is its
// state: 396 open, 580 closed, anything else a slide under way.
#include <QObject>
#include <QTimer>

class QWidget;

namespace lirune::client {

class SlideDrawer : public QObject {
    Q_OBJECT
public:
    static constexpr int kOpenX = 396;
    static constexpr int kClosedX = 580;
    static constexpr int kStep = 12;

    explicit SlideDrawer(QWidget* drawer);

    QWidget* widget() const { return m_drawer; }
    int x() const;
    bool isOpen() const { return x() == kOpenX; }
    bool isClosed() const { return x() == kClosedX; }
    bool isSliding() const { return m_timer.isActive(); }

    // Animated: 12 pixels a step, a step a millisecond. Opening starts only
    // from 580, closing only from 396; a drawer anywhere else is left alone.
    void slideOpen();
    void slideClose();
    // At once, without animation; a slide under way is stopped.
    void jumpTo(int x);
    // The settings button's jump: 580 becomes 396, any other x becomes 580.
    void jumpToggle();

signals:
    void moved(int x);

private:
    void step();

    QWidget* m_drawer;
    QTimer m_timer;
    int m_direction = 0; // -1 opening, +1 closing
};

} // namespace lirune::client
