// Pictures of the client for people to look at: starts the real server
// (headless) and two clients in this process on the display it is given
// (scripts/screenshots runs it under Xvfb), lets the two talk, has the
// server's operator change the room, and writes a PNG of every page of both
// clients, of the drawers, of a long folded message with its menu, of a
// confirmation box, of the desktop lyric line, of the update window, of the
// server's own window, and of a client reconnecting once the server has gone.
//
// usage: client_screenshot_tool OUTDIR BINDIR
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <clocale>
#include <cstdio>

#include "avatar_controller.h"
#include "bubble_actions.h"
#include "chat_controller.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_fixture.h"
#include "commands.h"
#include "connection_controller.h"
#include "free_port.h"
#include "history_controller.h"
#include "http.h"
#include "lyrics_controller.h"
#include "lyrics_window.h"
#include "main_window.h"
#include "message.h"
#include "musicapi.h"
#include "online_drawer.h"
#include "playlists_controller.h"
#include "prompts.h"
#include "search_controller.h"
#include "server_connection.h"
#include "slide_drawer.h"
#include "ui_language.h"
#include "update_window.h"
#include "wait.h"
#include "web_tasks.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::freePort;
using lirune::test::waitFor;

namespace {

// Avatars and the shared picture, painted here: the screenshots need no web.
QByteArray paintedPng(int w, int h, QColor a, QColor b, const QString& label)
{
    // The image starts with undefined pixels; the gradient fill below covers the whole rectangle,
    // so none of that shows in the encoded PNG.
    QImage img(w, h, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs diagonally, colour `a` at the top-left corner blending into colour `b` at
    // the bottom-right.
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    if (!label.isEmpty()) {
        QFont f = QApplication::font();
        // The label is half the image height, so on the 80×80 avatars a single character is 40 px
        // tall and fills the middle.
        f.setPixelSize(h / 2);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(img.rect(), Qt::AlignCenter, label);
    } else {
        // A small landscape.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 236, 160));
        // The sun sits at three quarters of the width and 30% of the height, with a radius of 12%
        // of the height. For the 240×160 shared picture that is centre (180, 48), radius 19.2.
        p.drawEllipse(QPointF(w * 0.75, h * 0.3), h * 0.12, h * 0.12);
        p.setBrush(QColor(46, 125, 90));
        QPolygonF hills;
        // Every point is a fraction of `w` or `h`, so the same hills fit the small shared picture
        // and the full-screen wallpaper. The polygon starts and ends at the bottom corners, so the
        // fill closes along the bottom edge.
        hills << QPointF(0, h) << QPointF(0, h * 0.7) << QPointF(w * 0.3, h * 0.45) << QPointF(w * 0.55, h * 0.72)
              << QPointF(w * 0.8, h * 0.5) << QPointF(w, h * 0.66) << QPointF(w, h);
        p.drawPolygon(hills);
    }
    // Ending the painter releases the image before it is encoded; saving while the painter is
    // still active on it is not done.
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // The PNG bytes go to memory, not to a file. This is the form the image fetcher returns, and
    // the form QImage::fromData reads back later in this file.
    img.save(&buf, "PNG");
    return out;
}

// The two avatars are painted; covers come from the server's catalogue.
QByteArray fetch(const QString& url)
{
    if (url.endsWith(QLatin1String("/ming.png")))
        return paintedPng(80, 80, QColor(0x60, 0xA5, 0xFA), QColor(0x6D, 0x28, 0xD9), QStringLiteral("明"));
    if (url.endsWith(QLatin1String("/ming-new.png")))
        return paintedPng(80, 80, QColor(0xA7, 0x8B, 0xFA), QColor(0x1E, 0x3A, 0x8A), QStringLiteral("明"));
    if (url.endsWith(QLatin1String("/hong.png")))
        return paintedPng(80, 80, QColor(0xFB, 0x71, 0x85), QColor(0xF5, 0x9E, 0x0B), QStringLiteral("红"));
    // Any other local address, such as a cover from the room's catalogue, is fetched for real.
    // Every other address yields an empty array.
    if (url.startsWith(QLatin1String("http://127.0.0.1:"))) {
        const Bytes bytes = HttpGetBytes(url.toStdString());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    return {};
}

// The headless server, silent, with the demo library in its built-in
// catalogue (index kept under `workDir`).
struct Room {
    // The server's standard output accumulates in `log`. start() waits on it, and main prints it
    // when a step fails.
    QProcess server;
    QString log;
    quint16 catalogPort = 0;
    bool start(const QString& binDir, quint16 port, const QString& workDir, const QString& library)
    {
        // The catalogue port is picked before launch so that catalogue() can give clients the
        // catalogue's address.
        catalogPort = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Pointing the cache home at `workDir` keeps the server's cache inside the temporary
        // directory, which is removed when `work` in main goes out of scope.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), workDir);
        server.setProcessEnvironment(env);
        server.setProgram(QDir(binDir).filePath(QStringLiteral("lirune-server")));
        server.setArguments({QStringLiteral("--headless"), QStringLiteral("--port"), QString::number(port),
                             QStringLiteral("--config-dir"), QDir(workDir).filePath(QStringLiteral("server")),
                             QStringLiteral("--audio-output"), QStringLiteral("null"), QStringLiteral("--music-dir"),
                             library, QStringLiteral("--catalog-port"), QString::number(catalogPort),
                             QStringLiteral("--web-port"), QStringLiteral("0")});
        // Only standard output is read here; channels are not merged. Anything the server writes
        // to standard error never reaches `log`.
        QObject::connect(&server, &QProcess::readyReadStandardOutput,
                         [this] { log += QString::fromUtf8(server.readAllStandardOutput()); });
        server.start();
        // The log is searched from its start, which works because this Room is started only once.
        // The wait allows up to 60 seconds.
        return waitFor([this] { return log.contains(QStringLiteral("服务端启动成功")); }, std::chrono::seconds(60));
    }
    QString catalogue() const { return QStringLiteral("http://127.0.0.1:%1").arg(catalogPort); }
    // Each operator command is one console line on standard input. Nothing waits for the console's
    // answer, so a later step may run before the command takes effect.
    void command(const QString& line) { server.write((line + QLatin1Char('\n')).toUtf8()); }
};

// Each field is converted to GBK before joining, so the message carries GBK text. The return value
// is whatever the client connection's send reports.
bool send(TestClient& c, std::string_view command, const std::vector<QString>& fields)
{
    std::vector<std::string> gbkFields;
    for (const auto& f : fields)
        gbkFields.push_back(utf8ToGbk(f.toStdString()));
    // The views point into `gbkFields`, which stays alive until the send returns.
    std::vector<std::string_view> views(gbkFields.begin(), gbkFields.end());
    return c.app->connection()->connection()->send(EncodeMessage(command, JoinFields(views)));
}

// Search results, a playlist opened from a filled square, a request that the
// server plays, and a history with rows.
void fillSongPages(TestClient& c)
{
    WebTasks* web = c.app->web();
    // Each idle() waits up to 20 seconds for the client's web tasks to drain. Its result is
    // ignored, so a slow page is photographed as it stands.
    auto idle = [web] { return waitFor([web] { return web->pending() == 0; }, std::chrono::seconds(20)); };
    idle(); // the square's first page and its covers
    // Opening card 0 fills the playlist detail page from the square's first page, which the
    // preceding idle() waited for.
    c.app->findChild<PlaylistsController*>()->OpenPlaylist(0);
    idle();
    c.app->findChild<SearchController*>()->searchFor(QStringLiteral("林小雨"));
    idle();
    QTreeWidget* songs = c.find<QTreeWidget>(QStringLiteral("音乐列表框"));
    // The request is made only when the search returned rows. Selecting row 0 before emitting the
    // double-click makes it the current choice as a user's click would.
    if (songs->topLevelItemCount() > 0) {
        songs->topLevelItem(0)->setSelected(true);
        emit songs->itemDoubleClicked(songs->topLevelItem(0), 0);
        idle();
    }
    auto* history = c.app->findChild<HistoryController*>();
    history->AppendHistory(QStringLiteral("童年"), QStringLiteral("老歌手"), QStringLiteral("怀旧金曲"));
    history->AppendHistory(QStringLiteral("Morning Light"), QStringLiteral("The Lanterns"),
                           QStringLiteral("Harbor Lights"));
    // The request starts playing; covers of the song card arrive.
    waitFor([&] { return c.window()->chatPage()->songTitle->text() != QStringLiteral("当前暂无播放歌曲"); },
            std::chrono::seconds(10));
    // A waitFor whose predicate is always false acts as a plain delay that keeps processing
    // events, here 800 ms for the song card's covers. The same pattern recurs below.
    waitFor([] { return false; }, std::chrono::milliseconds(800));
}

void save(QWidget* w, const QString& path)
{
    // grab() renders just this widget, so popups and message boxes over it are left out;
    // saveScreen handles those.
    w->grab().save(path);
    std::printf("wrote %s\n", qPrintable(path));
}

// What the screen shows inside `area`, popups and boxes over the window included.
void saveScreen(const QRect& area, const QString& path)
{
    // grabWindow(0) takes the whole screen. Intersecting keeps the copy inside the screen when the
    // requested area runs past an edge.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    screen.copy(area.intersected(screen.rect())).save(path);
    std::printf("wrote %s\n", qPrintable(path));
}

// A very long message, folded under "展开", then its right-click menu, then
// the program's Chinese confirmation box over the window.
void longMessageMenuAndBox(TestClient& a, TestClient& b, const QString& out)
{
    QString text;
    const QString sentence = QStringLiteral("周末的露营计划：早上八点在学校门口集合，带好帐篷、睡袋和零食，"
                                            "路上我们轮流点歌，到了营地先搭帐篷再生火做饭。");
    // The sentence is repeated until the text reaches at least 5000 characters. left(5000) then
    // sends exactly 5000, which lets the wait below recognise the message by its length.
    while (text.size() < 5000)
        text += sentence;
    send(b, cmd::kSendText, {b.window()->avatarUrlHolder()->text(), QStringLiteral("小红"), text.left(5000)});
    ChatView* chat = a.app->chat();
    // The wait ends once the last item in a's chat holds 5000 characters, or after 10 seconds.
    waitFor([&] { return chat->GetItemText(chat->ItemCount() - 1).size() == 5000; }, std::chrono::seconds(10));
    MainWindow* w = a.window();
    w->show();
    w->raise();
    w->tabs()->setCurrentIndex(0);
    // The settings drawer is closed so it does not cover the chat in the picture.
    w->chatPage()->settingsSlider->jumpTo(SlideDrawer::kClosedX);
    chat->ScrollToEnd();
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    save(w, out + QStringLiteral("/client-a-long-message.png"));

    const int row = chat->ItemCount() - 1;
    QMenu* menu = a.app->findChild<BubbleActions*>()->menuFor(row);
    // bubbleRect is relative to its row; shifting it by the row's top gives viewport coordinates.
    // mapToGlobal then places the menu over the bubble's centre.
    const QRect bubble = chat->GetItem(row).bubbleRect.translated(0, chat->RowRect(row).top());
    menu->popup(chat->viewport()->mapToGlobal(bubble.center()));
    waitFor([] { return false; }, std::chrono::milliseconds(400));
    // Uniting with the window frame keeps both the window and a menu reaching past it in the shot.
    saveScreen(w->frameGeometry().united(menu->geometry()), out + QStringLiteral("/client-a-bubble-menu.png"));
    menu->close();

    DialogPrompts prompts;
    prompts.setParent(w);
    // The answer is ignored. Parenting the prompts to `w` is what lets findChild below locate the
    // box.
    prompts.askYesNo(QString(), QStringLiteral("你是否退出？"), [](bool) {});
    QMessageBox* box = nullptr;
    // The assignment inside the predicate keeps the box found for use after the wait. If none
    // appears, `box` stays null and this shot is skipped.
    waitFor([&] { return (box = w->findChild<QMessageBox*>()) && box->isVisible(); });
    waitFor([] { return false; }, std::chrono::milliseconds(400));
    if (box) {
        saveScreen(w->frameGeometry().united(box->frameGeometry()), out + QStringLiteral("/client-a-confirm-box.png"));
        // Answering No closes the box, so it does not stay over later shots.
        box->button(QMessageBox::No)->click();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The numeric locale is reset to "C" after QApplication is built, since QApplication applies
    // the environment's locale. Decimal numbers then keep a point.
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 3) {
        std::fprintf(stderr, "usage: client_screenshot_tool OUTDIR BINDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString binDir = QString::fromLocal8Bit(argv[2]);
    // mkpath creates the output directory and any parents; a directory that already exists is
    // fine.
    QDir().mkpath(out);
    InstallChineseTranslation(&app);
    // The CJK font is used only when installed; otherwise the application font stays as it was.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPixelSize(13);
        app.setFont(f);
    }

    QTemporaryDir work;
    // The demo library is built inside the temporary directory by a script under
    // LIRUNE_SOURCE_DIR, or the current directory if that is unset. Any non-zero exit ends the
    // tool with status 1.
    const QString library = work.filePath(QStringLiteral("music"));
    const QString sourceDir = qEnvironmentVariable("LIRUNE_SOURCE_DIR", QDir::currentPath());
    if (QProcess::execute(QDir(sourceDir).filePath(QStringLiteral("scripts/make-demo-library")), {library}) != 0) {
        std::fprintf(stderr, "the demo library could not be made\n");
        return 1;
    }
    const quint16 port = freePort();
    Room room;
    if (!room.start(binDir, port, work.path(), library)) {
        std::fprintf(stderr, "the server did not start:\n%s\n", qPrintable(room.log));
        return 1;
    }

    // Both clients get the same room address, port and display settings; only the name and avatar
    // differ.
    auto pz = [&](const QString& name, const QString& avatar) {
        return windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("端口"), QString::number(port)},
                        {QStringLiteral("用户名"), name},
                        {QStringLiteral("头像"), avatar},
                        {QStringLiteral("群名称"), QStringLiteral("这是群名称")},
                        {QStringLiteral("是否弹窗"), QStringLiteral("真")},
                        {QStringLiteral("是否打开启动"), QStringLiteral("真")},
                        {QStringLiteral("是否显示歌词"), QStringLiteral("真")}});
    };
    const QString avatarA = QStringLiteral("http://127.0.0.1:9/ming.png");
    const QString avatarB = QStringLiteral("http://127.0.0.1:9/hong.png");
    // Passing the room's catalogue makes both clients ask it for pages, covers and searches.
    TestClient a(pz(QStringLiteral("小明"), avatarA), {}, {}, room.catalogue());
    TestClient b(pz(QStringLiteral("小红"), avatarB), {}, {}, room.catalogue());
    for (TestClient* c : {&a, &b}) {
        // The fetchers are installed before StartClient, so the first avatars and covers already
        // go through them.
        c->app->setImageFetcher(fetch);
        // The fixture keeps tests off the network; here the song card and
        // the now-playing cover come from the room's catalogue.
        c->app->setCoverFetcher([base = room.catalogue().toStdString()](const QString& songId) {
            const Bytes bytes = MusicApi(base).GetSongCover(songId.toStdString());
            return QByteArray(bytes.data(), qsizetype(bytes.size()));
        });
        c->app->StartClient();
        c->window()->show();
    }
    // Client b is offset by 40 px so that both windows stay visible on screen.
    b.window()->move(a.window()->x() + 40, a.window()->y() + 40);

    // usersOf reads the text of the online tree's first row, or an empty string while the tree has
    // no rows.
    auto usersOf = [](TestClient& c) {
        QTreeWidget* t = c.find<QTreeWidget>(QStringLiteral("树型框1"));
        return t->topLevelItemCount() ? t->topLevelItem(0)->text(0) : QString();
    };
    // Both clients must show two users online before the tool continues; otherwise it stops with
    // the server's log.
    if (!waitFor([&] { return usersOf(a) == QStringLiteral("在线用户（2）") && usersOf(b) == usersOf(a); },
                 std::chrono::seconds(20))) {
        std::fprintf(stderr, "the clients did not both join\n%s\n", qPrintable(room.log));
        return 1;
    }

    // These two operator commands change the room, and their console lines are part of the chat
    // count waited for later.
    room.command(QStringLiteral("group 周五音乐趴"));
    room.command(QStringLiteral("allowskip on"));
    send(a, cmd::kSendText, {avatarA, QStringLiteral("小明"), QStringLiteral("大家好！今晚一起听歌吧～")});
    send(b, cmd::kSendText, {avatarB, QStringLiteral("小红"), QStringLiteral("好呀，我先点一首《晴天》")});
    // An emoticon from the panel, a pasted picture and a searched emoticon,
    // each the way a user sends it.
    ChatController* composerA = a.app->findChild<ChatController*>();
    ChatController* composerB = b.app->findChild<ChatController*>();
    ChatPage* pageA = a.window()->chatPage();
    pageA->emoticonButton->click();
    // The shot is taken while the emoticon panel is open; the click that follows sends one of its
    // emoticons as a user would.
    save(a.window(), out + QStringLiteral("/client-a-emoticons.png"));
    pageA->emoticonButtons[3]->click();
    composerB->sendPictureImage(
        QImage::fromData(paintedPng(240, 160, QColor(0x93, 0xC5, 0xFD), QColor(0xFD, 0xE6, 0x8A), {})));
    {
        bool found = false;
        // The flag turns true once client a's emoticon search has answered; the wait below gives
        // it up to 10 seconds.
        QObject::connect(composerA, &ChatController::searchEnded, [&] { found = true; });
        pageA->emoticonButton->click();
        pageA->emoticonTabs->setCurrentIndex(1);
        pageA->emoticonSearch->setText(QStringLiteral("开心"));
        composerA->SearchPictureEmoticon();
        waitFor([&] { return found; }, std::chrono::seconds(10));
        save(a.window(), out + QStringLiteral("/client-a-emoticon-search.png"));
        composerA->SendPictureEmoticon();
        pageA->emoticonTabs->setCurrentIndex(0);
        // The pasted picture and the searched emoticon in the other's chat.
        ChatView* chatB = b.app->chat();
        // Client b's last item must be a picture from 小明 given by URL, which is the searched
        // emoticon. Only then is b's chat photographed.
        waitFor([&] {
            const ChatItem last = chatB->GetItem(chatB->ItemCount() - 1);
            return last.kind == ChatItemKind::Picture && last.nickname == QStringLiteral("小明") &&
                   last.picture.source() == ChatImage::Source::Url;
        });
        b.window()->chatPage()->settingsSlider->jumpTo(SlideDrawer::kClosedX);
        waitFor([] { return false; }, std::chrono::milliseconds(500)); // the pictures load
        chatB->ScrollToEnd();
        save(b.window(), out + QStringLiteral("/client-b-pictures.png"));
    }
    send(a, cmd::kSendText,
         {a.window()->avatarUrlHolder()->text(), QStringLiteral("小明"),
          QStringLiteral("这张照片真好看！周末要不要一起去爬山？听说山顶的日落特别美，我们可以带上音箱一路放歌。")});
    // Both change their avatars: 小红 with a picture of her machine, kept by
    // the room's catalogue; 小明 with a web address.
    {
        QTemporaryDir pictures;
        const QString photo = pictures.filePath(QStringLiteral("me.png"));
        writeBytes(photo,
                   paintedPng(160, 120, QColor(0x34, 0xD3, 0x99), QColor(0x06, 0x5F, 0x46), QStringLiteral("红")));
        // `changed` counts the avatar changes reported successful. Both avatar windows are opened
        // first, so b's window can be photographed.
        int changed = 0;
        for (TestClient* c : {&a, &b}) {
            AvatarController* avatar = c->app->findChild<AvatarController*>();
            QObject::connect(avatar, &AvatarController::changeEnded, [&](bool ok) { changed += ok ? 1 : 0; });
            avatar->open();
        }
        AvatarController* avatarA = a.app->findChild<AvatarController*>();
        avatarA->window()->address->setText(QStringLiteral("http://127.0.0.1:9/ming-new.png"));
        avatarA->ChangeAvatar();
        b.app->findChild<AvatarController*>()->uploadPicture(photo);
        // A timeout only prints a warning; the tool goes on taking pictures.
        if (!waitFor([&] { return changed == 2; }, std::chrono::seconds(10)))
            std::fprintf(stderr, "the avatars did not change\n");
        waitFor([] { return false; }, std::chrono::milliseconds(300));
        save(b.app->findChild<AvatarController*>()->window(), out + QStringLiteral("/avatar-window.png"));
        for (TestClient* c : {&a, &b})
            c->app->findChild<AvatarController*>()->window()->hide();
    }
    send(b, cmd::kSendText,
         {b.window()->avatarUrlHolder()->text(), QStringLiteral("小红"), QStringLiteral("我换了新头像，好看吗？")});
    // The target is taken from a's current count. Both chats must reach it, so b is compared
    // against a's number.
    const int expected = a.app->chat()->ItemCount() + 8; // 6 messages and the two operator lines
    waitFor([&] { return a.app->chat()->ItemCount() >= expected && b.app->chat()->ItemCount() >= expected; },
            std::chrono::seconds(10));
    waitFor([] { return false; }, std::chrono::milliseconds(500)); // let avatars and pictures arrive

    // Only client a gets filled song pages; b's tabs are photographed as they are.
    fillSongPages(a);

    const char* pages[] = {"chat", "search", "personal", "history", "square", "playlist"};
    // Each client's six tabs are saved with their index and page name, for example
    // client-a-4-square.png.
    for (auto [c, who] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
        MainWindow* w = c->window();
        for (int i = 0; i < 6; ++i) {
            w->tabs()->setCurrentIndex(i);
            save(w, QStringLiteral("%1/client-%2-%3-%4.png")
                        .arg(out, QLatin1String(who))
                        .arg(i)
                        .arg(QLatin1String(pages[i])));
        }
        w->tabs()->setCurrentIndex(0);
        // Each drawer is opened alone and closed again, so every picture shows one drawer and tab
        // 0 is left clean for later shots.
        w->chatPage()->settingsSlider->jumpTo(SlideDrawer::kOpenX);
        save(w, QStringLiteral("%1/client-%2-drawer-settings.png").arg(out, QLatin1String(who)));
        w->chatPage()->settingsSlider->jumpTo(SlideDrawer::kClosedX);
        w->chatPage()->onlineSlider->jumpTo(SlideDrawer::kOpenX);
        save(w, QStringLiteral("%1/client-%2-drawer-online.png").arg(out, QLatin1String(who)));
        w->chatPage()->onlineSlider->jumpTo(SlideDrawer::kClosedX);
    }

    longMessageMenuAndBox(a, b, out);

    // The desktop lyric line at the bottom of the screen, over a wallpaper
    // and the client's window; then the update window.
    {
        // A frameless window the size of the screen acts as the wallpaper behind a's window and
        // the lyric line.
        QWidget wallpaper(nullptr, Qt::FramelessWindowHint);
        wallpaper.setGeometry(QGuiApplication::primaryScreen()->geometry());
        auto* picture = new QLabel(&wallpaper);
        picture->setGeometry(wallpaper.rect());
        picture->setPixmap(QPixmap::fromImage(QImage::fromData(paintedPng(
            wallpaper.width(), wallpaper.height(), QColor(0x1E, 0x3A, 0x8A), QColor(0x0E, 0xA5, 0xE9), {}))));
        wallpaper.show();
        // Client b and its lyric line are hidden, so only a's window and lyric appear on the
        // desktop shot.
        b.window()->hide();
        b.app->findChild<LyricsController*>()->window()->Hide();
        a.window()->move(80, 60);
        a.window()->raise();
        LyricsWindow* line = a.app->findChild<LyricsController*>()->window();
        line->SetLine(QStringLiteral("晴天娃娃 挂在窗前 等一场雨停"), 0);
        line->widget()->raise();
        waitFor([] { return false; }, std::chrono::milliseconds(800));
        // The whole screen is saved uncropped, because the lyric line sits at the bottom of the
        // screen rather than inside a's window.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        screen.save(out + QStringLiteral("/lyrics-desktop.png"));
        std::printf("wrote %s/lyrics-desktop.png\n", qPrintable(out));

        // The update description is filled in by hand; each note is separated by '|'.
        update::UpdateDescription d;
        d.newestVersion = "4.6";
        d.notes = "桌面歌词支持拖动和三色渐变|新增程序公告与管理员欢迎语|修复若干已知问题";
        desktop::UpdateWindow window(update::Program::Client, d);
        window.show();
        waitFor([] { return false; }, std::chrono::milliseconds(300));
        save(&window, out + QStringLiteral("/update-window.png"));
        window.tick();
        window.hide();
        line->Hide();
    }

    // The server's window, when this build has one: a second server with a
    // display, photographed from the screen.
    QProcess gui;
    gui.setProgram(QDir(binDir).filePath(QStringLiteral("lirune-server")));
    // Without --headless, this second server gets its own free ports and config directory, so it
    // does not clash with the room's server.
    gui.setArguments({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--web-port"),
                      QString::number(freePort()), QStringLiteral("--config-dir"),
                      work.filePath(QStringLiteral("server-gui"))});
    gui.start();
    a.window()->hide();
    b.window()->hide();
    // After three seconds the server is photographed only if it is still running. If it has
    // exited, this shot is skipped.
    waitFor([] { return false; }, std::chrono::seconds(3));
    if (gui.state() == QProcess::Running) {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Only the window: the screen around it is black.
        QRect used;
        // Every pixel whose RGB value is not black widens the bounding rectangle. A window
        // spanning x 100–500 gives exactly that span; an all-black screen falls back to the whole
        // screen.
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if ((screen.pixel(x, y) & 0xFFFFFF) != 0)
                    used |= QRect(x, y, 1, 1);
        screen.copy(used.isEmpty() ? screen.rect() : used).save(out + QStringLiteral("/server-window.png"));
        std::printf("wrote %s/server-window.png\n", qPrintable(out));
        gui.terminate();
        gui.waitForFinished(5000);
    }
    // Quitting the room's server is what the reconnecting shot below depends on.
    room.command(QStringLiteral("quit"));
    room.server.waitForFinished(5000);

    // The room gone: the header says the client is reconnecting, the song
    // and the head count are cleared and the input waits.
    a.window()->show();
    a.window()->tabs()->setCurrentIndex(0);
    // The wait allows up to 10 seconds. If the client never starts reconnecting, a warning is
    // printed but the window is still saved.
    if (!waitFor([&] { return a.app->connection()->isReconnecting(); }, std::chrono::seconds(10)))
        std::fprintf(stderr, "the client did not notice the server going\n");
    a.window()->chatPage()->settingsSlider->jumpTo(SlideDrawer::kClosedX);
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    save(a.window(), out + QStringLiteral("/client-a-reconnecting.png"));
    // The tool exits 0 even after the warnings above; only failures to build the library, start
    // the server or join both clients give a non-zero exit.
    return 0;
}
