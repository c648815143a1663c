#pragma once
// Page 4, the music square ("音乐广场"): playlist categories and cards.
// Filled by the playlist feature.
#include <QWidget>

class QLabel;
class QPushButton;

namespace lirune::client {

class SquarePage : public QWidget {
    Q_OBJECT
public:
    explicit SquarePage(QWidget* parent);

    QPushButton* categories[8]; // 歌单全部, 歌单全部1 ... 歌单全部7
    QLabel* covers[8];          // 歌单图片1 ... 8
    QLabel* names[8];           // 歌单信息1 ... 8
    QPushButton* firstPage;     // 歌单按钮1
    QPushButton* nextPage;      // 歌单按钮2
};

} // namespace lirune::client
