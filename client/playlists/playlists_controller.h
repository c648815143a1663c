#pragma once
// The music square and the playlist detail page: LoadPlaylistPage with its
// eight cards, the category and page buttons, OpenPlaylist, the detail
// page's requests and popup menu "歌单操作", and the cover double-click that
// opens the playlist's web page. Lists and covers load on web workers; a
// newer page replaces one still loading, and a cover is only ever shown on
// the card whose address it was fetched for.
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <vector>

#include "musicapi.h"

class QLabel;
class QMenu;
class QTreeWidget;

namespace lirune::client {

struct ClientContext;
class SquarePage;
class PlaylistPage;

class PlaylistsController : public QObject {
    Q_OBJECT
public:
    static constexpr int kCards = 8;

    explicit PlaylistsController(ClientContext& ctx, QObject* parent = nullptr);

    void LoadPlaylistPage(const QString& category, int offset);
    void OpenPlaylist(int k);

    const QString& category() const { return m_category; }
    int offset() const { return m_offset; }
    const QString& pageLink() const { return m_pageLink; }
    QMenu* menu() const { return m_menu; }
    // How a page link is opened (the system's browser; tests replace it).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // The picture a card shows until its cover arrives.
    static QImage placeholder();

signals:
    // "搜索此歌手" / "搜索此专辑" of "歌单操作".
    void searchRequested(const QString& text);
    // "下载歌曲" of "歌单操作".
    void downloadRequested(QTreeWidget* list);
    // A playlist was opened (the search page disables 加载更多).
    void playlistOpened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page {
        TopPlaylists top;
        std::string keyword;
    };
    void showPage(const Page& page);
    void showCover(QLabel* label, const QString& url);
    void onImageSettled(const QString& key);
    void openPageLink();

    ClientContext& m_ctx;
    SquarePage* m_square;
    PlaylistPage* m_detail;
    QMenu* m_menu;
    QString m_category = QStringLiteral("全部"); // PlaylistCategory
    int m_offset = 0;                            // PlaylistOffset
    std::vector<PlaylistCard> m_cards;           // of the page shown
    std::array<QString, kCards> m_cardCover;     // address each card shows or waits for
    QString m_detailCover;                       // address 歌单详情图片 shows or waits for
    QString m_pageLink;                          // PlaylistPageLink
    bool m_boxTyped = false;                     // the user typed in 搜索框 since the page was asked for
    std::function<void(const QUrl&)> m_openUrl;
};

} // namespace lirune::client
