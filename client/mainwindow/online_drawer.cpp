/*
 * Builds the 184 by 440 online-users frame. It holds a title label and, under it, a tree without a
 * header. The tree is kept in the public member users and never takes keyboard focus.
 */
#include "online_drawer.h"

#include <QLabel>
#include <QTreeWidget>

#include "widget_factory.h"

namespace lirune::client {

OnlineDrawer::OnlineDrawer(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("在线人数外形框"));
    resize(184, 440);
    MakeLabel(this, QString(), QStringLiteral("在线用户"), QRect(14, 10, 156, 22))->setProperty("role", "drawerTitle");
    users = new QTreeWidget(this);
    users->setObjectName(QStringLiteral("树型框1"));
    users->setGeometry(14, 40, 158, 388);
    users->setHeaderHidden(true);
    users->setFocusPolicy(Qt::NoFocus);
}

} // namespace lirune::client
