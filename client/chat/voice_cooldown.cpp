/*
 * Two timers drive the rest. start disables the button and arms both timers. step lowers
 * m_countdown once every m_secondMs and writes it into the caption. end restores the button at
 * kSeconds. Each handler stops only its own timer.
 */
#include "voice_cooldown.h"

#include <QPushButton>

namespace lirune::client {

VoiceCooldown::VoiceCooldown(QPushButton* button, QObject* parent) : QObject(parent), m_button(button)
{
    m_endTimer.setObjectName(QStringLiteral("时钟1"));
    m_stepTimer.setObjectName(QStringLiteral("时钟2"));
    connect(&m_stepTimer, &QTimer::timeout, this, &VoiceCooldown::step);
    connect(&m_endTimer, &QTimer::timeout, this, &VoiceCooldown::end);
}

void VoiceCooldown::start()
{
    m_button->setEnabled(false);
    m_endTimer.start(kSeconds * m_secondMs);
    m_stepTimer.start(m_secondMs);
    m_countdown = kSeconds;
}

void VoiceCooldown::step()
{
    // Once the count is zero, the next tick restores the button and stops the step timer.
    if (m_countdown != 0) {
        --m_countdown;
        m_button->setText(QString::number(m_countdown) + QStringLiteral("秒后可再次发送"));
        return;
    }
    m_button->setEnabled(true);
    m_button->setText(readyCaption());
    m_stepTimer.stop();
}

void VoiceCooldown::end()
{
    m_button->setEnabled(true);
    m_button->setText(readyCaption());
    m_endTimer.stop();
}

} // namespace lirune::client
