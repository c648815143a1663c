/*
 * Lays out the song search page and turns a left press on the history label into the
 * historyLinkPressed signal. The search box, song list and load-more button all start disabled.
 */
#include "search_page.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "widget_factory.h"

namespace lirune::client {

SearchPage::SearchPage(QWidget* parent) : QWidget(parent)
{
    MakePageTitle(this, QStringLiteral("search"), QStringLiteral("在线点歌"));
    searchBox = MakeLineEdit(this, QStringLiteral("搜索框"), QStringLiteral("搜索"), QRect(20, 52, 330, 32));
    searchButton = MakeButton(this, QStringLiteral("搜索按钮"), QStringLiteral("搜索"), QRect(358, 52, 80, 32));
    historyLink = MakeLabel(this, QStringLiteral("透明标签6"), QStringLiteral("查看歌曲记录"), QRect(452, 58, 105, 20));
    historyLink->setProperty("role", "link");
    historyLink->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    historyLink->setCursor(Qt::PointingHandCursor);
    // The page filters the label's events itself, which is what lets eventFilter below see its
    // presses.
    historyLink->installEventFilter(this);
    songs = MakeSongList(this, QStringLiteral("音乐列表框"), QRect(20, 94, 537, 346));
    songs->setEnabled(false); // enabled by a connection
    loadMore = MakeButton(this, QStringLiteral("加载更多"), QStringLiteral("加载更多"), QRect(20, 452, 100, 30));
    loadMore->setProperty("secondary", true);
    loadMore->setEnabled(false); // enabled by a new search
    // Right-aligned and starting at x 134, it shares the bottom row with the load-more button.
    status = MakeLabel(this, QStringLiteral("透明标签1"), QString(), QRect(134, 456, 423, 22));
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    searchBox->setEnabled(false);
}

bool SearchPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left button press on the history label counts. That event is consumed by returning
    // true, and every other event goes on to QWidget's handling.
    if (watched == historyLink && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit historyLinkPressed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lirune::client
