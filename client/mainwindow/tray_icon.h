#pragma once
// The notification-area icon and its balloon notices. The record (tip,
// balloon title and text) lives as long as the program, so the icon can be
// shown again after the desktop's panel restarts.
#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>

class QSystemTrayIcon;

namespace lirune::client {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int kTipBytes = 127;
    static constexpr int kTitleBytes = 63;
    static constexpr int kTextBytes = 255;

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Adds the icon with `icon` and `tip`; an empty icon adds nothing.
    bool add(const QIcon& icon, const QString& tip);
    void setImage(const QIcon& icon);
    void remove();
    bool isAdded() const { return m_added; }
    QString tip() const { return m_tip; }

    // A balloon at the icon for `durationMs`; a second notice replaces the
    // first and restarts the time.
    void ShowTrayNotice(const QString& title, const QString& text, int durationMs);
    QString balloonTitle() const { return m_balloonTitle; }
    QString balloonText() const { return m_balloonText; }

signals:
    // Left button released over the icon.
    void clicked();

private:
    void clearBalloon();

    QSystemTrayIcon* m_tray = nullptr;
    bool m_added = false;
    QString m_tip;
    QString m_balloonTitle;
    QString m_balloonText;
    QTimer m_balloonTimer;
};

// `text` cut to at most `maxBytes` bytes of GBK, on a character boundary.
QString CutToGbkBytes(const QString& text, int maxBytes);

} // namespace lirune::client
