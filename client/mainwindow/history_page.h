#pragma once
// Page 3, the request history ("已点歌曲"). Filled by the history feature.
#include <QWidget>

class QPushButton;
class QTreeWidget;

namespace lirune::client {

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(QWidget* parent);

    QTreeWidget* history;      // 已点歌曲列表
    QPushButton* deleteButton; // 删除选中行
    QPushButton* clearButton;  // 清空列表
};

} // namespace lirune::client
