#pragma once
// The online-users drawer of the chat page (在线人数外形框).
#include <QFrame>

class QTreeWidget;

namespace lirune::client {

class OnlineDrawer : public QFrame {
    Q_OBJECT
public:
    explicit OnlineDrawer(QWidget* parent);

    QTreeWidget* users; // 树型框1
};

} // namespace lirune::client
