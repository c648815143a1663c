/*
 * Lays out the settings drawer, a 184 by 440 frame of rows stacked at fixed positions. From top to
 * bottom they are the connection fields and switches, the connect button with its status label,
 * the server queue list, and the listen-along controls. Each control is kept in a public member.
 * Apart from an input validator on the address box, the constructor attaches no behaviour.
 */
#include "settings_drawer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>

#include "widget_factory.h"

namespace lirune::client {

SettingsDrawer::SettingsDrawer(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("设置外形框"));
    resize(184, 440);
    MakeLabel(this, QString(), QStringLiteral("连接设置"), QRect(14, 10, 156, 22))->setProperty("role", "drawerTitle");

    MakeLabel(this, QString(), QStringLiteral("地址"), QRect(14, 42, 34, 26));
    address = MakeLineEdit(this, QStringLiteral("IP编辑框"), QString(), QRect(50, 42, 122, 26));
    // Dotted IPv4 addresses only, as the address box always took.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)");
    // A full match of one to four octets is accepted, so partial input such as 192.168 passes.
    // Each octet must be 0 to 255 without leading zeros, so typing 256 or 01 is refused because
    // neither can begin a match.
    address->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^%1(\\.%1){0,3}$").arg(octet)), address));
    MakeLabel(this, QString(), QStringLiteral("端口"), QRect(14, 74, 34, 26));
    // Unlike the address box, the port box has no validator and takes any text.
    port = MakeLineEdit(this, QStringLiteral("端口"), QString(), QRect(50, 74, 122, 26));
    MakeLabel(this, QString(), QStringLiteral("昵称"), QRect(14, 106, 34, 26));
    nickname = MakeLineEdit(this, QStringLiteral("姓名编辑框"), QString(), QRect(50, 106, 122, 26));

    popups =
        MakeCheckBox(this, QStringLiteral("是否弹窗选择框"), QStringLiteral("播放通知弹窗"), QRect(14, 140, 160, 22));
    desktopLyrics =
        MakeCheckBox(this, QStringLiteral("是否显示歌词"), QStringLiteral("桌面歌词"), QRect(14, 164, 160, 22));
    autoConnect =
        MakeCheckBox(this, QStringLiteral("启动连接选择框"), QStringLiteral("启动时自动连接"), QRect(14, 188, 160, 22));

    connectButton =
        MakeButton(this, QStringLiteral("连接服务端"), QStringLiteral("连接服务端"), QRect(14, 218, 158, 32));
    status = MakeLabel(this, QStringLiteral("透明标签5"), QString(), QRect(14, 254, 158, 20));
    status->setAlignment(Qt::AlignCenter);

    MakeLabel(this, QString(), QStringLiteral("当前点歌列表"), QRect(14, 280, 156, 20))
        ->setProperty("role", "drawerTitle");
    // The queue list is kept small, 64 pixels high, and never takes keyboard focus.
    queue = new QListWidget(this);
    queue->setObjectName(QStringLiteral("超级列表框1"));
    queue->setGeometry(14, 302, 158, 64);
    queue->setFocusPolicy(Qt::NoFocus);
    welcome = MakeLabel(this, QStringLiteral("透明标签2"), QStringLiteral("欢迎使用本软件！"), QRect(14, 368, 158, 20));
    welcome->setAlignment(Qt::AlignCenter);

    listenAlong = MakeCheckBox(this, QStringLiteral("同步收听"), QStringLiteral("同步收听"), QRect(14, 390, 84, 22));
    listenVolume = new QSlider(Qt::Horizontal, this);
    listenVolume->setObjectName(QStringLiteral("收听音量"));
    // Volume runs from 0 to 100 and starts at the maximum.
    listenVolume->setRange(0, 100);
    listenVolume->setValue(100);
    listenVolume->setToolTip(QStringLiteral("收听音量"));
    listenVolume->setGeometry(100, 392, 72, 20);
    listenOffset = MakeLabel(this, QStringLiteral("收听偏差"), QString(), QRect(14, 414, 158, 20));
    listenOffset->setAlignment(Qt::AlignCenter);
}

} // namespace lirune::client
