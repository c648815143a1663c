/*
 * Builds the request-history page at fixed positions: a title, a three-column song/singer/album
 * tree, delete and clear buttons, and two right-aligned hint lines.
 */
#include "history_page.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "widget_factory.h"

namespace lirune::client {

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent)
{
    MakePageTitle(this, QStringLiteral("history"), QStringLiteral("已点歌曲"));
    history = new QTreeWidget(this);
    history->setObjectName(QStringLiteral("已点歌曲列表"));
    history->setGeometry(20, 52, 537, 360);
    history->setColumnCount(3);
    history->setHeaderLabels({QStringLiteral("歌曲"), QStringLiteral("歌手"), QStringLiteral("专辑")});
    history->setColumnWidth(0, 180);
    history->setColumnWidth(1, 150);
    history->setColumnWidth(2, 250);
    // Without root decoration there is no branch indentation, so the tree reads as a flat table.
    history->setRootIsDecorated(false);
    history->setAlternatingRowColors(true);
    deleteButton =
        MakeButton(this, QStringLiteral("删除选中行"), QStringLiteral("删除选中项"), QRect(20, 422, 100, 30));
    clearButton = MakeButton(this, QStringLiteral("清空列表"), QStringLiteral("清空列表"), QRect(128, 422, 100, 30));
    // The "secondary" property is read by the stylesheet.
    deleteButton->setProperty("secondary", true);
    clearButton->setProperty("secondary", true);
    auto* hint1 = MakeLabel(this, QString(), QStringLiteral("提示：点歌记录会保存在本地！下次进入仍存在！"),
                            QRect(240, 420, 317, 18));
    auto* hint2 = MakeLabel(this, QString(), QStringLiteral("双击歌曲记录进入搜索歌曲界面"), QRect(240, 438, 317, 18));
    // Both hints carry the "hint" role for the stylesheet and align right against x 557.
    for (QLabel* l : {hint1, hint2}) {
        l->setProperty("role", "hint");
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

} // namespace lirune::client
