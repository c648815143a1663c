/*
 * Wraps a Qt system tray icon and keeps the tooltip and the last balloon's title and text cut to
 * GBK byte limits. add creates the underlying icon once and shows it. remove only hides it, so a
 * later add shows it again. A one-shot timer clears the recorded balloon once its duration has
 * passed.
 */
#include "tray_icon.h"

#include <QSystemTrayIcon>

#include "gbk.h"

namespace lirune::client {

QString CutToGbkBytes(const QString& text, int maxBytes)
{
    int used = 0;
    QString out;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is measured and copied as one character, so a character outside the
        // Basic Multilingual Plane is never split.
        const int len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int bytes = int(utf8ToGbk(ch.toStdString()).size());
        // Stops at the first character that does not fit, so no shorter character further on is
        // squeezed in after it.
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        out += ch;
        i += len;
    }
    return out;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent)
{
    m_balloonTimer.setSingleShot(true);
    connect(&m_balloonTimer, &QTimer::timeout, this, &TrayIcon::clearBalloon);
}

TrayIcon::~TrayIcon()
{
    remove();
}

bool TrayIcon::add(const QIcon& icon, const QString& tip)
{
    if (icon.isNull())
        return false;
    m_tip = CutToGbkBytes(tip, kTipBytes);
    // The tray object is made once and parented to this; every later add reuses it and its
    // activated connection.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                emit clicked();
        });
    }
    m_tray->setIcon(icon);
    m_tray->setToolTip(m_tip);
    m_tray->show();
    m_added = true;
    return true;
}

void TrayIcon::setImage(const QIcon& icon)
{
    if (m_tray && !icon.isNull())
        m_tray->setIcon(icon);
}

void TrayIcon::remove()
{
    if (m_tray)
        m_tray->hide();
    m_added = false;
}

void TrayIcon::ShowTrayNotice(const QString& title, const QString& text, int durationMs)
{
    m_balloonTitle = CutToGbkBytes(title, kTitleBytes);
    m_balloonText = CutToGbkBytes(text, kTextBytes);
    // The title and text are recorded, and the timer is started, even when no message can be
    // shown.
    if (m_tray && m_added && QSystemTrayIcon::supportsMessages())
        m_tray->showMessage(m_balloonTitle, m_balloonText, QSystemTrayIcon::Information, durationMs);
    // Starting the running timer again restarts it, so only the latest notice's duration decides
    // when the record is cleared.
    m_balloonTimer.start(durationMs);
}

void TrayIcon::clearBalloon()
{
    m_balloonTitle.clear();
    m_balloonText.clear();
    // The desktop takes the balloon down itself: it was shown for exactly
    // this long.
}

} // namespace lirune::client
