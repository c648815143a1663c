#pragma once
// Page 5, the playlist detail ("歌单详情"). Filled by the playlist feature.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;

namespace lirune::client {

class PlaylistPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistPage(QWidget* parent);

    QLabel* cover;               // 歌单详情图片
    QLineEdit* nameLine;         // 编辑框5
    QPlainTextEdit* description; // 编辑框4
    QTreeWidget* songs;          // 歌单列表框
    QLabel* status;              // 透明标签10
};

} // namespace lirune::client
