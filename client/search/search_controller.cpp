/*
 * Runs the search page: builds the "歌曲操作" popup, wires the box, buttons and list, and fetches
 * result pages of kPageSize songs on the web lane "search". Each page ask (keyword and offset)
 * joins m_queue; startNext runs one at a time, and its reply is shown before the next starts, so
 * pages append in the order asked. NewSearch bumps m_generation, empties the queue and cancels the
 * lane, so replies of older searches are dropped. InstallSearch creates RequestControls, the
 * shared SongRequester and this controller and links them to SongActions.
 */
#include "search_controller.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "chat_page.h"
#include "client_context.h"
#include "client_features.h"
#include "main_window.h"
#include "request_controls.h"
#include "search_page.h"
#include "slide_drawer.h"
#include "song_actions.h"
#include "song_requester.h"
#include "song_rows.h"
#include "ui_language.h"
#include "web_tasks.h"
#include "widget_factory.h"

namespace lirune::client {

namespace {

// Every page fetch uses this lane, so one cancel stops all of a search's pending pages.
const QString kSearchLane = QStringLiteral("search");

// Black text while the box has focus, light grey (192, 192, 192) when it loses it.
void setTextColour(QLineEdit* box, const QColor& colour)
{
    QPalette p = box->palette();
    p.setColor(QPalette::Text, colour);
    box->setPalette(p);
}

} // namespace

SearchController::SearchController(ClientContext& ctx, SongRequester* requester, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_page(ctx.window->searchPage()), m_requester(requester),
      m_menu(new QMenu(QStringLiteral("歌曲操作"), m_page))
{
    m_menu->setObjectName(QStringLiteral("歌曲操作"));
    QAction* byArtist = m_menu->addAction(QStringLiteral("搜索此歌手"));
    QAction* byAlbum = m_menu->addAction(QStringLiteral("搜索此专辑"));
    QAction* download = m_menu->addAction(QStringLiteral("下载歌曲"));
    // With no selected row SelectedSong gives nothing and the action does nothing.
    connect(byArtist, &QAction::triggered, this, [this] {
        if (auto row = SelectedSong(m_page->songs))
            searchFor(row->artists);
    });
    connect(byAlbum, &QAction::triggered, this, [this] {
        if (auto row = SelectedSong(m_page->songs))
            searchFor(row->album);
    });
    connect(download, &QAction::triggered, this, [this] { emit downloadRequested(m_page->songs); });

    // Enter searches only with text in the box, but the settings drawer snaps shut either way.
    connect(m_page->searchBox, &QLineEdit::returnPressed, this, [this] {
        if (!refuseEmptyText())
            NewSearch();
        closeDrawerAtOnce();
    });
    // Unlike Enter and 加载更多, the button starts a search without the empty-text check.
    connect(m_page->searchButton, &QPushButton::clicked, this, &SearchController::NewSearch);
    connect(m_page->loadMore, &QPushButton::clicked, this, &SearchController::loadMore);
    // The selected row is requested through the shared requester; its outcome goes to this page's
    // status label.
    connect(m_page->songs, &QTreeWidget::itemDoubleClicked, this,
            [this] { m_requester->RequestSong(m_page->songs, m_page->status); });
    m_page->songs->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu pops only over a selection; pos is in viewport coordinates, hence the mapping.
    connect(m_page->songs, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!m_page->songs->selectedItems().isEmpty())
            m_menu->popup(m_page->songs->viewport()->mapToGlobal(pos));
    });
    // The box is watched for focus colour and clearing, the list viewport for clicks that close
    // the drawer.
    m_page->searchBox->installEventFilter(this);
    m_page->songs->viewport()->installEventFilter(this);
}

bool SearchController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page->searchBox) {
        if (event->type() == QEvent::FocusIn) {
            setTextColour(m_page->searchBox, Qt::black);
            // The colour changes on every focus in; only when EnteredByUser accepts the event is
            // the box emptied and the drawer slid shut.
            if (EnteredByUser(event)) {
                m_page->searchBox->clear();
                slideDrawerShut();
            }
        } else if (event->type() == QEvent::FocusOut) {
            setTextColour(m_page->searchBox, QColor(192, 192, 192));
        }
    } else if (watched == m_page->songs->viewport() && event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        slideDrawerShut();
    }
    // Events are always passed on, so the box and list still handle them.
    return QObject::eventFilter(watched, event);
}

bool SearchController::refuseEmptyText()
{
    if (!m_page->searchBox->text().isEmpty())
        return false;
    // Said beside the list, not in a box the user must close first.
    ShowInlineHint(m_page->status, QStringLiteral("歌曲名称不能为空！"));
    // Returning true tells callers to skip the search.
    m_page->searchBox->setFocus();
    return true;
}

void SearchController::closeDrawerAtOnce()
{
    SlideDrawer* drawer = m_ctx.window->chatPage()->settingsSlider;
    if (drawer->isOpen())
        drawer->jumpTo(SlideDrawer::kClosedX);
}

void SearchController::slideDrawerShut()
{
    SlideDrawer* drawer = m_ctx.window->chatPage()->settingsSlider;
    if (drawer->isOpen())
        drawer->slideClose();
}

void SearchController::NewSearch()
{
    // The generation goes up first, so a reply already in flight is discarded in startNext's
    // callback even if the cancel does not stop it.
    ++m_generation;
    m_queue.clear();
    m_ctx.web->cancel(kSearchLane);
    // The old fetch's reply will be ignored, so without this reset SearchPage would queue the new
    // page behind a reply that never runs startNext.
    m_running = false;
    m_offset = 0;
    m_page->songs->clear();
    SearchPage();
    // Enabled again here after an opened playlist disabled it.
    m_page->loadMore->setEnabled(true);
}

void SearchController::searchFor(const QString& text)
{
    m_page->searchBox->setText(text);
    NewSearch();
}

void SearchController::loadMore()
{
    if (refuseEmptyText())
        return;
    // Offsets step by 30: first page 0, then 30, 60. The keyword is read from the box again, so
    // edited text is asked for at the next offset.
    m_offset += kPageSize;
    SearchPage();
    slideDrawerShut();
}

void SearchController::SearchPage()
{
    m_queue.push_back({m_page->searchBox->text(), m_offset});
    // When a fetch is running, its reply's callback starts this ask.
    if (!m_running)
        startNext();
}

void SearchController::startNext()
{
    if (m_queue.empty())
        return;
    const PageAsk ask = m_queue.front();
    m_queue.pop_front();
    // Set before the fetch so any ask made meanwhile queues behind it.
    m_running = true;
    const MusicApi api = CatalogueApi(m_ctx);
    m_ctx.web->run<std::vector<SongInfo>>(
        kSearchLane, WebTasks::kPage,
        [api, keyword = ask.keyword.toStdString(), offset = ask.offset](WebJob&) {
            return api.SearchSongs(keyword, offset);
        },
        [this, generation = m_generation](std::vector<SongInfo> songs) {
            // A stale reply leaves m_running alone: NewSearch already reset it and a newer fetch
            // may be running.
            if (generation != m_generation)
                return;
            m_running = false;
            showPage(songs);
            startNext();
        },
        this);
}

void SearchController::showPage(const std::vector<SongInfo>& songs)
{
    AppendSongRows(m_page->songs, songs);
    // E.g. a page of 30 appended to 30 rows reads "新增搜索歌曲30首/共计60首".
    m_page->status->setText(QStringLiteral("新增搜索歌曲") + QString::number(songs.size()) + QStringLiteral("首/共计") +
                            QString::number(m_page->songs->topLevelItemCount()) + QStringLiteral("首"));
}

void InstallSearch(ClientContext& ctx, QObject* owner)
{
    new RequestControls(ctx, owner);
    auto* requester = new SongRequester(ctx, owner);
    auto* search = new SearchController(ctx, requester, owner);
    SongActions* songs = ctx.songs;
    SearchPage* page = ctx.window->searchPage();
    // Requests from the other song lists share the one interval rule.
    QObject::connect(songs, &SongActions::requestSong, requester, &SongRequester::RequestSong);
    QObject::connect(requester, &SongRequester::attempted, songs, &SongActions::requestAttempted);
    QObject::connect(songs, &SongActions::searchFor, search, &SearchController::searchFor);
    // Opening a playlist disables 加载更多 until the next NewSearch enables it.
    QObject::connect(songs, &SongActions::playlistOpened, search, [page] { page->loadMore->setEnabled(false); });
    // The download uses the given list but always the search page's status label.
    QObject::connect(search, &SearchController::downloadRequested, songs,
                     [songs, page](QTreeWidget* list) { emit songs->download(list, page->status); });
}

} // namespace lirune::client
