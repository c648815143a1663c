/*
 * Lays out the playlist detail page: a square cover, with a read-only name line and description
 * beside it, the song list below, and a status label at the bottom. Each of these is kept in a
 * public member.
 */
#include "playlist_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "widget_factory.h"

namespace lirune::client {

PlaylistPage::PlaylistPage(QWidget* parent) : QWidget(parent)
{
    MakePageTitle(this, QStringLiteral("music"), QStringLiteral("歌单详情"));
    cover = MakeLabel(this, QStringLiteral("歌单详情图片"), QString(), QRect(20, 50, 144, 144));
    cover->setProperty("role", "playlistCover");
    // The cover image is stretched to fill the label's 144 by 144 box, whatever the image's own
    // size.
    cover->setScaledContents(true);
    nameLine = MakeLineEdit(this, QStringLiteral("编辑框5"), QString(), QRect(176, 50, 381, 28));
    nameLine->setReadOnly(true);
    description = new QPlainTextEdit(this);
    description->setObjectName(QStringLiteral("编辑框4"));
    description->setGeometry(176, 84, 381, 110);
    description->setReadOnly(true);
    songs = MakeSongList(this, QStringLiteral("歌单列表框"), QRect(20, 204, 537, 252));
    songs->setEnabled(false); // enabled by a connection
    status = MakeLabel(this, QStringLiteral("透明标签10"), QString(), QRect(20, 462, 537, 22));
}

} // namespace lirune::client
