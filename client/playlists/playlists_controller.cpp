/*
 * Drives the music square and the playlist detail page. Category and paging buttons call
 * LoadPlaylistPage, which fetches a page of playlists and the default keyword on a web worker and
 * hands the result to showPage. A double-click on a card calls OpenPlaylist, which switches to the
 * detail tab and fetches that playlist's songs. m_cards, m_cardCover and m_detailCover record what
 * is on screen, so that a cover the image cache settles later, reported through onImageSettled,
 * lands only on matching labels.
 */
#include "playlists_controller.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "client_context.h"
#include "client_features.h"
#include "client_hooks.h"
#include "image_cache.h"
#include "main_window.h"
#include "playlist_page.h"
#include "prompts.h"
#include "search_page.h"
#include "song_actions.h"
#include "song_rows.h"
#include "square_page.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

const QString kPageLane = QStringLiteral("playlists");
const QString kDetailLane = QStringLiteral("playlist-detail");
constexpr int kSearchMarkerY = 209; // the marker beside "在线点歌"
// Index of the detail page among the main window's tabs; OpenPlaylist switches to it.
constexpr int kPlaylistTab = 5;

} // namespace

QImage PlaylistsController::placeholder()
{
    // Painted once, on the first call, and shared by every later call.
    static const QImage image = [] {
        QImage img(120, 120, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(0xee, 0xee, 0xf2));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc8, 0xc8, 0xd2));
        // A quaver: two heads and a beam.
        p.drawEllipse(QRectF(36, 70, 18, 14));
        p.drawEllipse(QRectF(66, 64, 18, 14));
        p.drawRect(QRectF(50, 38, 4, 40));
        p.drawRect(QRectF(80, 32, 4, 40));
        p.drawPolygon(QPolygonF({QPointF(50, 38), QPointF(84, 32), QPointF(84, 40), QPointF(50, 46)}));
        return img;
    }();
    return image;
}

PlaylistsController::PlaylistsController(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_square(ctx.window->squarePage()), m_detail(ctx.window->playlistPage()),
      m_menu(new QMenu(QStringLiteral("歌单操作"), m_detail)),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    for (QPushButton* button : m_square->categories) {
        connect(button, &QPushButton::clicked, this, [this, button] {
            // The button's caption is sent as the category, so changing a caption changes the
            // request.
            m_category = button->text();
            m_offset = 0;
            LoadPlaylistPage(m_category, 0);
        });
    }
    connect(m_square->firstPage, &QPushButton::clicked, this, [this] {
        m_offset = 0;
        LoadPlaylistPage(m_category, 0);
    });
    connect(m_square->nextPage, &QPushButton::clicked, this, [this] {
        // Each next page moves the offset by one page of cards, giving 0, 8, 16 and so on, and
        // keeps it for the next click.
        m_offset += kCards;
        LoadPlaylistPage(m_category, m_offset);
    });
    // Only textEdited sets the flag, not textChanged, so the controller's own setText in showPage
    // leaves it unset.
    connect(m_ctx.window->searchPage()->searchBox, &QLineEdit::textEdited, this, [this] { m_boxTyped = true; });
    // Covers get this filter so that a left double-click on them reaches eventFilter.
    for (QLabel* cover : m_square->covers)
        cover->installEventFilter(this);
    m_detail->cover->installEventFilter(this);

    m_menu->setObjectName(QStringLiteral("歌单操作"));
    QTreeWidget* songs = m_detail->songs;
    connect(m_menu->addAction(QStringLiteral("搜索此歌手")), &QAction::triggered, this, [this, songs] {
        if (auto row = SelectedSong(songs))
            emit searchRequested(row->artists);
    });
    connect(m_menu->addAction(QStringLiteral("搜索此专辑")), &QAction::triggered, this, [this, songs] {
        if (auto row = SelectedSong(songs))
            emit searchRequested(row->album);
    });
    connect(m_menu->addAction(QStringLiteral("下载歌曲")), &QAction::triggered, this,
            [this, songs] { emit downloadRequested(songs); });
    songs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(songs, &QWidget::customContextMenuRequested, this, [this, songs](const QPoint& pos) {
        // The menu pops up only when a row is selected, since its actions work on the selected
        // song or songs.
        if (!songs->selectedItems().isEmpty())
            m_menu->popup(songs->viewport()->mapToGlobal(pos));
    });
    connect(songs, &QTreeWidget::itemDoubleClicked, this,
            [this, songs] { emit m_ctx.songs->requestSong(songs, m_detail->status); });

    connect(m_ctx.images, &ImageCache::imageSettled, this, &PlaylistsController::onImageSettled);
    // The first page is asked for once pz.ini has named the server: with no
    // catalogue configured, the catalogue is that server's (asking the
    // built-in default server instead fails on most networks).
    if (ctx.hooks) {
        ctx.hooks->onStart(StartStep::ClientSettings, [this] {
            LoadPlaylistPage(QStringLiteral("全部"), 0);
            m_offset = 0;
        });
    }
}

bool PlaylistsController::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left double-click is taken, and it is consumed so the label does no further handling
    // of it; every other event passes on.
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_detail->cover) {
            openPageLink();
            return true;
        }
        for (int k = 0; k < kCards; ++k) {
            if (watched == m_square->covers[k]) {
                OpenPlaylist(k);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void PlaylistsController::LoadPlaylistPage(const QString& category, int offset)
{
    // Until the page arrives, a card leads nowhere.
    m_cards.clear();
    // Reset, so a typing flag from before this request does not block this request's keyword.
    m_boxTyped = false;
    const MusicApi api = CatalogueApi(m_ctx);
    m_ctx.web->run<Page>(
        kPageLane, WebTasks::kPage,
        [api, category = category.toStdString(), offset](WebJob&) {
            Page page;
            page.top = api.GetTopPlaylists(category, offset);
            page.keyword = api.GetDefaultKeyword();
            return page;
        },
        [this](Page page) { showPage(page); }, this);
}

void PlaylistsController::showPage(const Page& page)
{
    // An empty response shows a message and keeps the cards, covers and buttons of the page
    // before.
    if (page.top.emptyResponse) {
        m_ctx.prompts->message(QString(), QStringLiteral("搜索源出现问题！请联系软件作者！"), Prompts::Icon::None);
        return;
    }
    // The page arrives a while after it was asked for: a keyword the user is
    // typing (or typed meanwhile) is not replaced.
    QLineEdit* box = m_ctx.window->searchPage()->searchBox;
    if (!m_boxTyped && !box->hasFocus())
        box->setText(QString::fromStdString(page.keyword));
    m_cards = page.top.cards;
    // Cards beyond eight are dropped, and the count left decides 下一页: eight cards with more set
    // enable it, while five cards, or eight with more unset, disable it.
    if (int(m_cards.size()) > kCards)
        m_cards.resize(kCards);
    // The slots after the last playlist are empty: no tile of the page
    // before stays there, looking as if it led somewhere.
    for (int k = 0; k < kCards; ++k) {
        const bool used = k < int(m_cards.size());
        // The address is recorded before showCover, so onImageSettled can match a later arrival to
        // this card; an unused slot gets an empty address that never matches.
        m_cardCover[k] = used ? QString::fromStdString(m_cards[k].coverUrl) : QString();
        if (used)
            showCover(m_square->covers[k], m_cardCover[k]);
        else
            m_square->covers[k]->setPixmap(QPixmap());
        m_square->covers[k]->setVisible(used);
        m_square->names[k]->setVisible(used);
    }
    for (int k = 0; k < kCards; ++k)
        m_square->names[k]->setText(k < int(m_cards.size()) ? QString::fromStdString(m_cards[k].name) : QString());
    // The last page: a short one, or one the catalogue says nothing follows.
    m_square->nextPage->setEnabled(page.top.more && int(m_cards.size()) == kCards);
}

void PlaylistsController::showCover(QLabel* label, const QString& url)
{
    // Three cases: a cached picture is shown, a settled fetch without a picture leaves the label
    // empty, and anything still loading shows the placeholder.
    const ChatImage handle = ChatImage::fromUrl(url);
    const QImage image = m_ctx.images->image(handle);
    if (!image.isNull())
        label->setPixmap(QPixmap::fromImage(image));
    else if (m_ctx.images->isSettled(handle))
        label->setPixmap(QPixmap()); // no picture to be had
    else
        label->setPixmap(QPixmap::fromImage(placeholder()));
}

void PlaylistsController::onImageSettled(const QString& key)
{
    // A settled key can match several cards that share an address; each one is redrawn, and the
    // detail cover too.
    for (int k = 0; k < kCards; ++k)
        if (!m_cardCover[k].isEmpty() && ChatImage::fromUrl(m_cardCover[k]).key() == key)
            showCover(m_square->covers[k], m_cardCover[k]);
    if (!m_detailCover.isEmpty() && ChatImage::fromUrl(m_detailCover).key() == key)
        showCover(m_detail->cover, m_detailCover);
}

void PlaylistsController::OpenPlaylist(int k)
{
    // An index with no card on the page shown does nothing, and that includes any double-click
    // before a page has arrived.
    if (k < 0 || k >= int(m_cards.size()))
        return;
    m_detail->songs->clear();
    // Until its details arrive, the cover leads to no older playlist's page.
    m_pageLink.clear();
    m_ctx.window->tabs()->setCurrentIndex(kPlaylistTab);
    QLabel* marker = m_ctx.window->marker();
    // Only the marker's height changes: it moves to y=209, beside 在线点歌.
    marker->move(marker->x(), kSearchMarkerY);

    const MusicApi api = CatalogueApi(m_ctx);
    // Uses kDetailLane rather than the page lane; the card's id is copied in, so a later page load
    // that clears m_cards does not touch this request.
    m_ctx.web->run<PlaylistDetail>(
        kDetailLane, WebTasks::kPage, [api, id = m_cards[k].id](WebJob&) { return api.GetPlaylistDetail(id); },
        [this](PlaylistDetail d) {
            m_pageLink = QString::fromStdString(d.pageLink);
            m_detail->description->setPlainText(QString::fromStdString(d.description));
            m_detail->nameLine->setText(QString::fromStdString(d.nameLine));
            // The list is cleared again before appending, so it holds only this playlist's rows.
            m_detail->songs->clear();
            AppendSongRows(m_detail->songs, d.songs);
            // The count is read from the list after appending: 30 rows give 当前歌单歌曲数量共30首.
            m_detail->status->setText(QStringLiteral("当前歌单歌曲数量共") +
                                      QString::number(m_detail->songs->topLevelItemCount()) + QStringLiteral("首"));
        },
        this);
    // The detail cover reuses the card's address, so the same cached image, or a later settle,
    // serves both labels.
    m_detailCover = m_cardCover[k];
    showCover(m_detail->cover, m_detailCover);
    emit playlistOpened();
}

void PlaylistsController::openPageLink()
{
    if (m_pageLink.isEmpty())
        return;
    // The link is copied to the clipboard even when its scheme keeps it from being opened.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_pageLink);
    // Only web pages: a link from the catalogue must not start anything else.
    const QUrl url(m_pageLink);
    const QString scheme = url.scheme().toLower();
    // Opened only for a valid http or https address and only when an opener is set; setUrlOpener
    // can replace the opener.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && m_openUrl)
        m_openUrl(url);
}

void InstallPlaylists(ClientContext& ctx, QObject* owner)
{
    // The controller is parented to owner, and its signals are routed to the shared SongActions;
    // the download signal carries the detail page's status label along.
    auto* playlists = new PlaylistsController(ctx, owner);
    SongActions* songs = ctx.songs;
    QObject::connect(playlists, &PlaylistsController::searchRequested, songs, &SongActions::searchFor);
    QObject::connect(playlists, &PlaylistsController::playlistOpened, songs, &SongActions::playlistOpened);
    QObject::connect(playlists, &PlaylistsController::downloadRequested, songs,
                     [songs, status = ctx.window->playlistPage()->status](QTreeWidget* list) {
                         emit songs->download(list, status);
                     });
}

} // namespace lirune::client
