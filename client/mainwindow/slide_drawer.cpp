/*
 * Animates a drawer's horizontal slide with a timer. It reads its state from the widget's own x
 * position and emits moved after every change of position.
 */
#include "slide_drawer.h"

#include <QWidget>

namespace lirune::client {

// Parented to the drawer, so it is destroyed with the widget it moves.
SlideDrawer::SlideDrawer(QWidget* drawer) : QObject(drawer), m_drawer(drawer)
{
    m_timer.setInterval(1);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SlideDrawer::step);
}

int SlideDrawer::x() const
{
    return m_drawer->x();
}

void SlideDrawer::slideOpen()
{
    if (x() != kClosedX || isSliding())
        return;
    m_direction = -1;
    m_drawer->raise();
    m_timer.start();
}

void SlideDrawer::slideClose()
{
    if (x() != kOpenX || isSliding())
        return;
    m_direction = +1;
    m_timer.start();
}

void SlideDrawer::step()
{
    int nx = x();
    if (m_direction < 0) {
        // When opening from 580, the drawer passes 568, 556 and so on to 400, then 388, and the
        // next tick sets 396 and stops. Closing likewise reaches 588 before settling on 580.
        if (nx >= kOpenX + 1) {
            nx -= kStep;
        } else {
            nx = kOpenX;
            m_timer.stop();
        }
    } else {
        if (nx < kClosedX) {
            nx += kStep;
        } else {
            nx = kClosedX;
            m_timer.stop();
        }
    }
    m_drawer->move(nx, m_drawer->y());
    emit moved(nx);
}

void SlideDrawer::jumpTo(int nx)
{
    m_timer.stop();
    if (nx == kOpenX)
        m_drawer->raise();
    m_drawer->move(nx, m_drawer->y());
    emit moved(nx);
}

void SlideDrawer::jumpToggle()
{
    jumpTo(x() == kClosedX ? kOpenX : kClosedX);
}

} // namespace lirune::client
