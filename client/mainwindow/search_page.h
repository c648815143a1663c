#pragma once
// Page 1, song search ("在线点歌"). Its search and request behaviour is added
// by the search feature; the frame only places the controls.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace lirune::client {

class SearchPage : public QWidget {
    Q_OBJECT
public:
    explicit SearchPage(QWidget* parent);

    QLineEdit* searchBox;      // 搜索框
    QPushButton* searchButton; // 搜索按钮
    QTreeWidget* songs;        // 音乐列表框
    QPushButton* loadMore;     // 加载更多
    QLabel* status;            // 透明标签1
    QLabel* historyLink;       // 透明标签6

signals:
    void historyLinkPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace lirune::client
