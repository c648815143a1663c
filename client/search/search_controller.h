#pragma once
// The search page: NewSearch, SearchPage, 加载更多, the search box's focus
// behaviour, the popup menu "歌曲操作" and double-click requests. Pages are
// fetched on web workers; a new search replaces one still running, and the
// pages of one search are appended in the order they were asked for.
#include <QObject>
#include <QString>
#include <deque>
#include <vector>

#include "musicapi.h"

class QMenu;
class QTreeWidget;

namespace lirune::client {

struct ClientContext;
class SearchPage;
class SongRequester;

class SearchController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;

    SearchController(ClientContext& ctx, SongRequester* requester, QObject* parent = nullptr);

    // SearchOffset := 0, rows removed, the first page asked for, 加载更多
    // enabled.
    void NewSearch();
    // 搜索框 := text, then NewSearch (the menus and the history).
    void searchFor(const QString& text);
    // 加载更多: the next page of the same search, appended.
    void loadMore();

    int searchOffset() const { return m_offset; }
    // Pages asked for and not yet shown.
    bool isBusy() const { return m_running || !m_queue.empty(); }
    QMenu* menu() const { return m_menu; }

signals:
    // "下载歌曲" of "歌曲操作".
    void downloadRequested(QTreeWidget* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PageAsk {
        QString keyword;
        int offset;
    };
    void SearchPage();
    void startNext();
    void showPage(const std::vector<SongInfo>& songs);
    bool refuseEmptyText();
    void closeDrawerAtOnce();
    void slideDrawerShut();

    ClientContext& m_ctx;
    lirune::client::SearchPage* m_page;
    SongRequester* m_requester;
    QMenu* m_menu;
    int m_offset = 0; // SearchOffset
    std::deque<PageAsk> m_queue;
    bool m_running = false;
    int m_generation = 0; // a new search makes older pages stale
};

} // namespace lirune::client
