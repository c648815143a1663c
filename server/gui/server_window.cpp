/*
 * Builds the operator's main window over ServerCore: the settings column, the now-playing panel
 * with status and queue, and the log in the short upper part, plus a user list below that shows
 * only when toggleHeight makes the window tall. Controls write through OperatorActions, and the
 * core's log, settings, running and caption signals drive the refresh methods, which block signals
 * while setting values. Closing asks first unless exitServer already ran, and minimising hides the
 * window to the tray, whose requests are wired in buildTray.
 */
#include "server/gui/server_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/tables/voice_table.h"
#include "server/core/radio/radio.h"
#include "server/core/room/dispatcher.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"
#include "server/gui/app_icon.h"
#include "server/gui/join_panel.h"
#include "server/gui/now_playing_panel.h"
#include "server/gui/queue_rules_dialog.h"
#include "server/gui/speech_dialog.h"
#include "server/gui/tray_icon.h"
#include "server/gui/widget_names.h"

namespace lirune::server {

namespace {

// The width of both heights; kShortHeight and kTallHeight give the two heights.
constexpr int kWidth = 800;

// Shared set-up of the queue and user lists: flat, one whole row selected at a time, and a context
// menu requested from the view rather than shown by Qt.
QTreeView* makeListView(const char* name)
{
    auto* view = named(new QTreeView, name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->header()->setStretchLastSection(true);
    return view;
}

// The context menu of a list, over a selected row only.
void popUpOnRow(QTreeView* view, QMenu* menu)
{
    // The menu is the context object, so the connection ends with it; a right-click with no
    // current row does nothing.
    QObject::connect(view, &QWidget::customContextMenuRequested, menu, [view, menu](const QPoint& pos) {
        if (view->currentIndex().isValid())
            menu->popup(view->viewport()->mapToGlobal(pos));
    });
}

} // namespace

ServerWindow::ServerWindow(ServerCore* core, QWidget* parent)
    : QWidget(parent), m_core(core), m_actions(*core->actions())
{
    setWindowTitle(QStringLiteral("lirune-server"));
    setWindowIcon(serverIcon());
    setStyleSheet(QStringLiteral(
        "QGroupBox { font-weight: bold; border: 1px solid #d5dbe3; border-radius: 6px; margin-top: 10px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #2f5d8a; }"
        "QPlainTextEdit { background: #fbfcfe; }"));

    // The short window: settings, now playing with the queue, and the log.
    auto* top = new QWidget(this);
    // Placed by geometry rather than a window layout, so the users group can sit below
    // kShortHeight, out of view until the window grows.
    top->setGeometry(0, 0, kWidth, kShortHeight);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 4, 8, 8);
    topLayout->addWidget(buildSettings(), 0);
    auto* middle = new QVBoxLayout;
    m_nowPlaying = new NowPlayingPanel(m_core, &m_actions);
    middle->addWidget(m_nowPlaying);
    m_status = named(new QLabel, "透明标签2");
    m_status->setTextFormat(Qt::PlainText); // it quotes members' names
    m_status->setStyleSheet(QStringLiteral("color: #d35400;"));
    middle->addWidget(m_status);
    middle->addWidget(buildQueue(), 1);
    topLayout->addLayout(middle, 1);
    m_log = named(new QPlainTextEdit, "日志编辑框");
    m_log->setReadOnly(true);
    // Past 5000 blocks the oldest lines drop out, bounding the log's memory.
    m_log->setMaximumBlockCount(5000);
    topLayout->addWidget(m_log, 1);

    // Created before bindSettings, which connects the rules button to m_rulesDialog, and before
    // refreshSettings, which uses m_speech and m_rulesDialog.
    m_speech = new SpeechDialog(&m_actions, this);
    m_joinPanel = new JoinPanel(this);
    m_rulesDialog = new QueueRulesDialog(m_actions, *m_core->settings(), this);
    buildUsers();
    buildTray();
    bindSettings();

    connect(m_core, &ServerCore::logAppended, this, &ServerWindow::appendLog);
    connect(m_core, &ServerCore::settingsChanged, this, &ServerWindow::refreshSettings);
    connect(m_core, &ServerCore::runningChanged, this, &ServerWindow::refreshRunning);
    connect(m_core, &ServerCore::captionsChanged, this, &ServerWindow::refreshCaptions);
    m_settingsGroup->setTitle(QStringLiteral("lirune-serverV") + ServerCore::kVersion);
    m_ipLabel->setText(m_core->ipCaption());
    // Replays the log written before the window existed; later lines arrive through logAppended.
    appendLog(m_core->logText());
    refreshSettings();
    refreshRunning(m_core->isRunning());
    refreshCaptions();
    // Fixed, so the height changes only through toggleHeight.
    setFixedSize(kWidth, kShortHeight);
}

ServerWindow::~ServerWindow() = default;

QGroupBox* ServerWindow::buildSettings()
{
    m_settingsGroup = named(new QGroupBox, "分组框1");
    auto* grid = new QGridLayout(m_settingsGroup);
    grid->addWidget(new QLabel(QStringLiteral("用户点歌时间限制(秒)")), 0, 0);
    m_interval = named(new QLineEdit, "时间间隔设置");
    grid->addWidget(m_interval, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("更改群名")), 1, 0);
    m_groupName = named(new QLineEdit, "编辑框2");
    grid->addWidget(m_groupName, 1, 1);
    m_allowSkip = named(new QCheckBox(QStringLiteral("允许切歌")), "切歌选择框");
    m_randomPlay = named(new QCheckBox(QStringLiteral("随机播放")), "随机播放选择框");
    grid->addWidget(m_allowSkip, 2, 0);
    grid->addWidget(m_randomPlay, 2, 1);
    m_radioChannel = named(new QComboBox, "组合框2");
    // Items are added in table order, so the combo position and selectedPosition index the same
    // list.
    for (const RadioChannelItem& item : RadioChannels())
        m_radioChannel->addItem(QString::fromUtf8(item.text));
    grid->addWidget(m_radioChannel, 3, 0, 1, 2);
    m_voiceSwitch = named(new QCheckBox(QStringLiteral("开启语音")), "语音开启选择框");
    m_voiceSwitch->setChecked(true);
    m_voice = named(new QComboBox, "组合框1");
    // Likewise the voice combo's index is the position in kServerVoices.
    for (const Voice& voice : kServerVoices)
        m_voice->addItem(QString::fromUtf8(voice.caption));
    grid->addWidget(m_voiceSwitch, 4, 0);
    grid->addWidget(m_voice, 4, 1);
    m_fairQueue = named(new QCheckBox(QStringLiteral("公平排队")), "公平排队选择框");
    m_fairQueue->setToolTip(QStringLiteral("点歌人轮流排队：每人的第 N 首排在所有人的第 N 首之后"));
    m_voteSkip = named(new QCheckBox(QStringLiteral("投票切歌")), "投票切歌选择框");
    m_voteSkip->setToolTip(QStringLiteral("允许切歌时，客户端切歌算一票，在线人数过半（向上取整）即切歌"));
    m_loudness = named(new QCheckBox(QStringLiteral("响度均衡")), "响度均衡选择框");
    m_loudness->setToolTip(QStringLiteral("每首歌调到同一响度"));
    grid->addWidget(m_fairQueue, 5, 0);
    grid->addWidget(m_voteSkip, 5, 1);
    grid->addWidget(m_loudness, 6, 0);
    m_rulesButton = named(new QPushButton(QStringLiteral("点歌规则…")), "点歌规则按钮");
    m_rulesButton->setToolTip(QStringLiteral("不重复点歌、每人等待上限、重播冷却、时长限制"));
    grid->addWidget(m_rulesButton, 6, 1);
    m_startButton = named(new QPushButton(QStringLiteral("启动服务端")), "启动服务端");
    m_stopButton = named(new QPushButton(QStringLiteral("关闭服务端")), "关闭服务端");
    grid->addWidget(m_startButton, 7, 0);
    grid->addWidget(m_stopButton, 7, 1);
    m_ipLabel = named(new QLabel, "透明标签4");
    m_ipLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_ipLabel, 8, 0, 1, 2);
    m_heightButton = named(new QPushButton(QStringLiteral("在线用户 ▾")), "设置按钮");
    m_heightButton->setFlat(true);
    m_heightButton->setCursor(Qt::PointingHandCursor);
    grid->addWidget(m_heightButton, 9, 0, 1, 2);
    m_joinButton = named(new QPushButton(QStringLiteral("手机加入")), "手机加入按钮");
    m_joinButton->setFlat(true);
    m_joinButton->setCursor(Qt::PointingHandCursor);
    m_joinButton->hide(); // until the web page runs
    grid->addWidget(m_joinButton, 10, 0, 1, 2);
    m_voiceLabel = named(new QLabel(QStringLiteral("语音播报(双击此处)")), "标签3");
    m_voiceLabel->setCursor(Qt::PointingHandCursor);
    m_voiceLabel->setStyleSheet(QStringLiteral("color: #2f80ed;"));
    // A label has no click signal, so eventFilter catches its double-click.
    m_voiceLabel->installEventFilter(this);
    grid->addWidget(m_voiceLabel, 11, 0, 1, 2);
    // The empty last row takes the spare height, keeping the controls at the top.
    grid->setRowStretch(12, 1);
    return m_settingsGroup;
}

void ServerWindow::bindSettings()
{
    // textChanged fires on every keystroke, so each edit is written through at once.
    connect(m_interval, &QLineEdit::textChanged, this, [this](const QString& t) { m_actions.setIntervalText(t); });
    connect(m_groupName, &QLineEdit::textChanged, this, [this](const QString& t) { m_actions.setGroupName(t); });
    // clicked is not emitted by setChecked, so refreshSettings does not write these back.
    connect(m_allowSkip, &QCheckBox::clicked, this, [this](bool on) { m_actions.setAllowSkip(on); });
    connect(m_fairQueue, &QCheckBox::clicked, this, [this](bool on) { m_actions.setFairQueue(on); });
    connect(m_voteSkip, &QCheckBox::clicked, this, [this](bool on) { m_actions.setVoteSkip(on); });
    connect(m_loudness, &QCheckBox::clicked, this, [this](bool on) { m_actions.setLoudness(on); });
    connect(m_randomPlay, &QCheckBox::clicked, this, [this](bool on) { m_actions.setRandomPlay(on); });
    connect(m_voiceSwitch, &QCheckBox::clicked, this, [this](bool on) { m_actions.setVoiceEnabled(on); });
    // currentIndexChanged also fires on setCurrentIndex; refreshSettings blocks it.
    connect(m_voice, &QComboBox::currentIndexChanged, this, [this](int index) { m_actions.selectVoice(index); });
    // activated fires only on the operator's choice, unlike currentIndexChanged.
    connect(m_radioChannel, &QComboBox::activated, this, [this](int position) {
        m_actions.selectRadioChannel(position);
        refreshSettings(); // a heading selects nothing: show the channel that stays
    });
    connect(m_startButton, &QPushButton::clicked, this, [this] { m_actions.startServer(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { m_actions.stopServer(); });
    connect(m_heightButton, &QPushButton::clicked, this, &ServerWindow::toggleHeight);
    connect(m_joinButton, &QPushButton::clicked, this, &ServerWindow::openJoinPanel);
    // The dialog is the context, so the connection ends with it; refreshed before showing in case
    // settings changed while hidden.
    connect(m_rulesButton, &QPushButton::clicked, m_rulesDialog, [this] {
        m_rulesDialog->refresh();
        m_rulesDialog->show();
        m_rulesDialog->raise();
    });
}

QGroupBox* ServerWindow::buildQueue()
{
    m_queueGroup = named(new QGroupBox, "分组框2");
    auto* layout = new QVBoxLayout(m_queueGroup);
    m_queueList = makeListView("已点歌曲列表");
    m_queueList->setModel(m_core->queue());
    layout->addWidget(m_queueList);
    m_queueMenu = named(new QMenu(this), "歌曲操作");
    connect(m_queueList, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { m_actions.onSong(OperatorActions::SongAction::PlayNow, index.row()); });
    m_queueMenu->addAction(QStringLiteral("删除选中"), this, [this] {
        // Guards a trigger of the action when the current row has gone.
        if (m_queueList->currentIndex().isValid())
            m_actions.onSong(OperatorActions::SongAction::Delete, m_queueList->currentIndex().row());
    });
    m_queueMenu->addAction(QStringLiteral("清空所有"), this, [this] { m_actions.clearQueue(); });
    popUpOnRow(m_queueList, m_queueMenu);
    return m_queueGroup;
}

void ServerWindow::buildUsers()
{
    // The lower part, seen when the window is tall.
    m_usersGroup = named(new QGroupBox(this), "分组框4");
    // Starts at kShortHeight and ends 8 px above the tall window's bottom, so it is kTallHeight −
    // kShortHeight − 8 px high.
    m_usersGroup->setGeometry(8, kShortHeight, kWidth - 16, kTallHeight - kShortHeight - 8);
    auto* layout = new QVBoxLayout(m_usersGroup);
    m_userList = makeListView("超级列表框1");
    m_userList->setModel(m_core->users());
    layout->addWidget(m_userList);
    m_userMenu = named(new QMenu(this), "踢人");
    for (const char* action : {"踢出此人", "禁止点歌", "解除封印"}) {
        const QString text = QString::fromUtf8(action);
        // The text is captured and compared again in runUserCommand, so the texts there and here
        // must stay equal.
        m_userMenu->addAction(text, this, [this, text] { runUserCommand(text); });
    }
    popUpOnRow(m_userList, m_userMenu);
}

void ServerWindow::buildTray()
{
    m_tray = new TrayIcon(this);
    connect(m_tray, &TrayIcon::showRequested, this, [this] {
        showNormal();
        activateWindow();
    });
    connect(m_tray, &TrayIcon::hideRequested, this, &QWidget::hide);
    connect(m_tray, &TrayIcon::aboutRequested, this, [this] {
        QMessageBox::about(this, QStringLiteral("关于"),
                           QStringLiteral("lirune-serverV") + ServerCore::kVersion +
                               QStringLiteral("\n局域网点歌服务端"));
    });
    connect(m_tray, &TrayIcon::exitRequested, this, &ServerWindow::exitServer);
    connect(m_tray, &TrayIcon::toggleRequested, this, &ServerWindow::toggleVisible);
    m_tray->show();
}

QSystemTrayIcon* ServerWindow::trayIcon() const
{
    return m_tray;
}

QMenu* ServerWindow::trayMenu() const
{
    // Needs buildTray to have run; m_tray is null before that.
    return m_tray->menu();
}

QDialog* ServerWindow::speechWindow() const
{
    return m_speech;
}

void ServerWindow::appendLog(const QString& text)
{
    QString t = text;
    // Lines may carry CRLF, as the update check's do; they become plain newlines in the editor.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Inserts at the end wherever the operator clicked, then scrolls to the bottom.
    m_log->moveCursor(QTextCursor::End);
    m_log->insertPlainText(t);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void ServerWindow::refreshSettings()
{
    // All ten controls are blocked so setting them triggers none of the write-through connections.
    const QSignalBlocker b1(m_interval), b2(m_groupName), b3(m_allowSkip), b4(m_randomPlay), b5(m_voiceSwitch),
        b6(m_voice), b7(m_radioChannel), b8(m_fairQueue), b9(m_voteSkip), b10(m_loudness);
    // Set only when different, so text the operator just typed and the core echoes back is not set
    // again.
    if (m_interval->text() != m_core->settings()->intervalText())
        m_interval->setText(m_core->settings()->intervalText());
    if (m_groupName->text() != m_core->settings()->groupName())
        m_groupName->setText(m_core->settings()->groupName());
    m_allowSkip->setChecked(m_core->settings()->allowSkip());
    m_randomPlay->setChecked(m_core->settings()->randomPlay());
    m_fairQueue->setChecked(m_core->settings()->fairQueue());
    m_voteSkip->setChecked(m_core->settings()->voteSkip());
    m_loudness->setChecked(m_core->settings()->loudness());
    m_voiceSwitch->setChecked(m_core->settings()->voiceEnabled());
    m_voice->setCurrentIndex(m_core->settings()->voiceIndex());
    const bool voiceOn = m_core->settings()->voiceEnabled();
    // The speech dialog learns of the switch too, and the label drops its double-click hint when
    // voice is off.
    m_speech->setVoiceEnabled(voiceOn);
    m_voiceLabel->setText(voiceOn ? QStringLiteral("语音播报(双击此处)") : QStringLiteral("语音播报"));
    // After a heading was activated this reads back the channel that stayed selected.
    m_radioChannel->setCurrentIndex(m_core->radio()->selectedPosition());
    m_rulesDialog->refresh();
}

void ServerWindow::refreshRunning(bool running)
{
    m_startButton->setEnabled(!running);
    m_stopButton->setEnabled(running);
    // Only these controls follow the running state; the voice switch and voice combo stay usable
    // while stopped.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_interval, m_groupName, m_allowSkip, m_randomPlay, m_radioChannel,
                                         m_fairQueue, m_voteSkip, m_loudness, m_rulesButton})
        w->setEnabled(running);
}

void ServerWindow::refreshCaptions()
{
    m_usersGroup->setTitle(m_core->dispatcher()->usersCaption());
    m_queueGroup->setTitle(m_core->dispatcher()->queueCaption());
    m_status->setText(m_core->statusText());
}

void ServerWindow::runUserCommand(const QString& action)
{
    const QModelIndex current = m_userList->currentIndex();
    // Menu actions can fire after the selection is gone; with no current row nothing happens.
    if (!current.isValid())
        return;
    using UserAction = OperatorActions::UserAction;
    // Any other text does nothing.
    if (action == QStringLiteral("踢出此人"))
        m_actions.onUser(UserAction::Kick, current.row());
    else if (action == QStringLiteral("禁止点歌"))
        m_actions.onUser(UserAction::Ban, current.row());
    else if (action == QStringLiteral("解除封印"))
        m_actions.onUser(UserAction::Unban, current.row());
}

void ServerWindow::openSpeechWindow()
{
    // With voice off the double-click does nothing, matching the label without its hint.
    if (!m_core->settings()->voiceEnabled())
        return;
    m_speech->show();
    m_speech->raise();
}

bool ServerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_voiceLabel && event->type() == QEvent::MouseButtonDblClick)
        openSpeechWindow();
    // The double-click is not consumed here; the base filter decides what the label receives.
    return QWidget::eventFilter(watched, event);
}

void ServerWindow::toggleHeight()
{
    // Any height other than the short one, e.g. the tall one, goes back to short.
    setFixedSize(kWidth, height() == kShortHeight ? kTallHeight : kShortHeight);
}

void ServerWindow::toggleVisible()
{
    if (isVisible()) {
        hide();
    } else {
        // showNormal also restores a minimised window before it is activated.
        showNormal();
        activateWindow();
    }
}

void ServerWindow::exitServer()
{
    // Set before asking the actions to exit, so a close that follows is accepted without the
    // question.
    m_exiting = true;
    m_tray->hide();
    m_actions.exitServer();
}

void ServerWindow::closeEvent(QCloseEvent* event)
{
    if (m_exiting) {
        event->accept();
        return;
    }
    // A non-zero test answer replaces the question; zero means ask.
    const int answer =
        m_exitAnswerForTesting
            ? m_exitAnswerForTesting
            : QMessageBox::question(this, QStringLiteral("lirune-server"), QStringLiteral("是否退出服务端？"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        // Ignoring the close keeps the window and the server running.
        event->ignore();
        return;
    }
    exitServer();
    event->accept();
}

void ServerWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimising sends the window to the tray.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void ServerWindow::showJoinAddress(const QString& url, const QImage& qrCode)
{
    m_joinPanel->showAddress(url, qrCode);
    // The join button appears only once an address has been shown.
    m_joinButton->show();
}

void ServerWindow::openJoinPanel()
{
    m_joinPanel->show();
    m_joinPanel->raise();
}

} // namespace lirune::server
