#pragma once
// The avatar window "个人头像修改" (380 x 166): an address box, 修改头像, the
// recommended site link, the two hints, and 选择本地图片 for a picture of this
// machine (the room's catalogue keeps it, so the avatar works without
// internet).
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lirune::client {

class AvatarWindow : public QWidget {
    Q_OBJECT
public:
    explicit AvatarWindow(QWidget* parent);

    QLineEdit* address;      // 头像地址
    QPushButton* change;     // 修改头像
    QLabel* siteLink;        // 透明标签3
    QPushButton* localImage; // 选择本地图片

signals:
    void siteLinkPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lirune::client
