/*
 * Builds the music square's fixed layout: a row of eight category buttons, a four-by-two grid of
 * cover and name labels, two paging buttons and a hint line. The widgets are public arrays and
 * pointers, so other code can connect to them and fill them. This constructor only creates and
 * places them.
 */
#include "square_page.h"

#include <QLabel>
#include <QPushButton>

#include "widget_factory.h"

namespace lirune::client {

SquarePage::SquarePage(QWidget* parent) : QWidget(parent)
{
    MakePageTitle(this, QStringLiteral("square"), QStringLiteral("音乐广场"));
    const QStringList captions = {QStringLiteral("全部"), QStringLiteral("华语"), QStringLiteral("日语"),
                                  QStringLiteral("欧美"), QStringLiteral("粤语"), QStringLiteral("流行"),
                                  QStringLiteral("怀旧"), QStringLiteral("工作")};
    for (int i = 0; i < 8; ++i) {
        const QString name = i == 0 ? QStringLiteral("歌单全部") : QStringLiteral("歌单全部%1").arg(i);
        // Buttons step 67 px from x=20, so the eighth (i=7) starts at 489 and ends at 549.
        categories[i] = MakeButton(this, name, captions[i], QRect(20 + i * 67, 50, 60, 28));
        categories[i]->setProperty("secondary", true);
    }
    for (int i = 0; i < 8; ++i) {
        // Four columns are 139 px apart and two rows are 172 px apart: card 5 sits at x=159,
        // y=264, and its name label sits 124 px lower.
        const int x = 20 + (i % 4) * 139, y = 92 + (i / 4) * 172;
        covers[i] = MakeLabel(this, QStringLiteral("歌单图片%1").arg(i + 1), QString(), QRect(x, y, 120, 120));
        covers[i]->setProperty("role", "playlistCover");
        covers[i]->setScaledContents(true);
        names[i] = MakeLabel(this, QStringLiteral("歌单信息%1").arg(i + 1), QString(), QRect(x, y + 124, 120, 40));
        names[i]->setWordWrap(true);
        names[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    firstPage = MakeButton(this, QStringLiteral("歌单按钮1"), QStringLiteral("首页"), QRect(20, 456, 80, 30));
    nextPage = MakeButton(this, QStringLiteral("歌单按钮2"), QStringLiteral("下一页"), QRect(108, 456, 80, 30));
    auto* hint = MakeLabel(this, QString(), QStringLiteral("双击歌单图片进入歌曲列表"), QRect(300, 460, 257, 22));
    hint->setProperty("role", "hint");
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace lirune::client
