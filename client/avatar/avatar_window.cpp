/*
 * Builds the fixed-size avatar window from widgets placed at fixed positions: the address box and
 * the 修改头像 button, two hint labels, the 选择本地图片 button and the 推荐网站>> label. The window holds no
 * avatar logic of its own; the controller connects to its public widgets. The label has no click
 * signal, so an event filter turns a left press on it into siteLinkPressed.
 */
#include "avatar_window.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "ui_style.h"
#include "widget_factory.h"

namespace lirune::client {

// The Qt::Window flag makes this a separate top-level window even though it has a parent, and the
// parent still owns it.
AvatarWindow::AvatarWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("个人头像修改"));
    setWindowTitle(QStringLiteral("个人头像修改"));
    setFixedSize(380, 166);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(style::StyleSheet());

    address = MakeLineEdit(this, QStringLiteral("头像地址"), QString(), QRect(16, 16, 250, 30));
    address->setPlaceholderText(QStringLiteral("https://example.com/avatar.jpg"));
    change = MakeButton(this, QStringLiteral("修改头像"), QStringLiteral("修改头像"), QRect(276, 16, 88, 30));
    auto* example = MakeLabel(this, QStringLiteral("透明标签2"),
                              QStringLiteral("例如 http://192.168.1.100:3000/avatar/default.jpg\r\n"
                                             "jpg为结尾的在线图片地址"),
                              QRect(16, 54, 348, 34));
    example->setProperty("role", "hint");
    auto* howTo =
        MakeLabel(this, QStringLiteral("透明标签4"),
                  QStringLiteral("百度搜索“头像”或其它---打开图片所在页面---右键复制图片地址"), QRect(16, 90, 348, 20));
    howTo->setProperty("role", "hint");
    localImage =
        MakeButton(this, QStringLiteral("选择本地图片"), QStringLiteral("选择本地图片"), QRect(16, 122, 120, 30));
    localImage->setProperty("secondary", true);
    siteLink = MakeLabel(this, QStringLiteral("透明标签3"), QStringLiteral("推荐网站>>"), QRect(276, 126, 88, 22));
    siteLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    siteLink->setCursor(Qt::PointingHandCursor);
    siteLink->setStyleSheet(QStringLiteral("color: #2563EB;"));
    // The window watches its own label, so eventFilter receives the label's mouse presses.
    siteLink->installEventFilter(this);
}

bool AvatarWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button press on siteLink is consumed; all other events go on to the base class.
    if (watched == siteLink && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit siteLinkPressed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lirune::client
