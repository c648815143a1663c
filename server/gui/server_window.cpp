#include "server/gui/server_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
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
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QVBoxLayout>

#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "server/core/server_core.h"
#include "server/gui/app_icon.h"

namespace lirune::server {

namespace {

constexpr int kWidth = 800;

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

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

} // namespace

ServerWindow::ServerWindow(ServerCore* core, QWidget* parent) : QWidget(parent), m_core(core)
{
    setWindowTitle(QStringLiteral("lirune-server"));
    setWindowIcon(serverIcon());
    buildUi();
    bindCore();
    setFixedSize(kWidth, kShortHeight);
}

ServerWindow::~ServerWindow() = default;

void ServerWindow::buildUi()
{
    setStyleSheet(QStringLiteral(
        "QGroupBox { font-weight: bold; border: 1px solid #d5dbe3; border-radius: 6px; margin-top: 10px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: #2f5d8a; }"
        "QPlainTextEdit { background: #fbfcfe; }"));

    auto* top = new QWidget(this);
    top->setGeometry(0, 0, kWidth, kShortHeight);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 4, 8, 8);

    // Left column: settings and start/stop.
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
    for (const RadioChannelItem& item : RadioChannels())
        m_radioChannel->addItem(QString::fromUtf8(item.text));
    grid->addWidget(m_radioChannel, 3, 0, 1, 2);
    m_voiceSwitch = named(new QCheckBox(QStringLiteral("开启语音")), "语音开启选择框");
    m_voiceSwitch->setChecked(true);
    m_voice = named(new QComboBox, "组合框1");
    m_voice->addItems({QStringLiteral("普通女声"), QStringLiteral("普通男声"), QStringLiteral("情感合成-度逍遥"),
                       QStringLiteral("情感合成-度丫丫")});
    grid->addWidget(m_voiceSwitch, 4, 0);
    grid->addWidget(m_voice, 4, 1);
    m_fairQueue = named(new QCheckBox(QStringLiteral("公平排队")), "公平排队选择框");
    m_fairQueue->setToolTip(QStringLiteral("点歌人轮流排队：每人的第 N 首排在所有人的第 N 首之后"));
    m_voteSkip = named(new QCheckBox(QStringLiteral("投票切歌")), "投票切歌选择框");
    m_voteSkip->setToolTip(QStringLiteral("允许切歌时，客户端切歌算一票，在线人数过半（向上取整）即切歌"));
    grid->addWidget(m_fairQueue, 5, 0);
    grid->addWidget(m_voteSkip, 5, 1);
    m_voiceLabel = named(new QLabel(QStringLiteral("语音播报(双击此处)")), "标签3");
    m_voiceLabel->setCursor(Qt::PointingHandCursor);
    m_voiceLabel->setStyleSheet(QStringLiteral("color: #2f80ed;"));
    m_voiceLabel->installEventFilter(this);
    grid->addWidget(m_voiceLabel, 9, 0, 1, 2);
    m_startButton = named(new QPushButton(QStringLiteral("启动服务端")), "启动服务端");
    m_stopButton = named(new QPushButton(QStringLiteral("关闭服务端")), "关闭服务端");
    grid->addWidget(m_startButton, 5, 0);
    grid->addWidget(m_stopButton, 5, 1);
    m_ipLabel = named(new QLabel, "透明标签4");
    m_ipLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_ipLabel, 6, 0, 1, 2);
    m_heightButton = named(new QPushButton(QStringLiteral("在线用户 ▾")), "设置按钮");
    m_heightButton->setFlat(true);
    m_heightButton->setCursor(Qt::PointingHandCursor);
    grid->addWidget(m_heightButton, 7, 0, 1, 2);
    m_joinButton = named(new QPushButton(QStringLiteral("手机加入")), "手机加入按钮");
    m_joinButton->setFlat(true);
    m_joinButton->setCursor(Qt::PointingHandCursor);
    m_joinButton->hide(); // until the web page runs
    grid->addWidget(m_joinButton, 8, 0, 1, 2);
    connect(m_joinButton, &QPushButton::clicked, this, &ServerWindow::openJoinPanel);
    grid->setRowStretch(10, 1);

    // Middle column: now playing, status, queue.
    auto* middle = new QVBoxLayout;
    m_nowGroup = named(new QGroupBox(QStringLiteral("正在播放")), "分组框3");
    auto* nowLayout = new QGridLayout(m_nowGroup);
    m_cover = named(new QLabel, "Pic");
    m_cover->setFixedSize(88, 88);
    m_cover->setScaledContents(true);
    m_cover->setPixmap(defaultCover(88));
    nowLayout->addWidget(m_cover, 0, 0, 4, 1);
    m_requester = named(new QLabel, "点歌人");
    m_title = named(new QLabel, "歌曲名称");
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    m_lyric = named(new QLabel, "歌词文本");
    m_lyric->setStyleSheet(QStringLiteral("color: #2f80ed;"));
    m_time = named(new QLabel, "歌曲时间");
    nowLayout->addWidget(m_title, 0, 1);
    nowLayout->addWidget(m_requester, 1, 1);
    nowLayout->addWidget(m_lyric, 2, 1);
    nowLayout->addWidget(m_time, 3, 1);
    m_progress = named(new QSlider(Qt::Horizontal), "歌曲进度");
    m_progress->setRange(0, 1000);
    nowLayout->addWidget(m_progress, 4, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    m_skipButton = named(new QPushButton(QStringLiteral("切歌")), "切歌");
    m_pauseButton = named(new QPushButton(QStringLiteral("暂停播放")), "暂停播放");
    m_resumeButton = named(new QPushButton(QStringLiteral("继续播放")), "继续播放");
    m_resumeButton->hide();
    buttons->addWidget(m_skipButton);
    buttons->addWidget(m_pauseButton);
    buttons->addWidget(m_resumeButton);
    buttons->addStretch();
    nowLayout->addLayout(buttons, 5, 0, 1, 2);
    middle->addWidget(m_nowGroup);
    m_status = named(new QLabel, "透明标签2");
    // Names and titles come from members: shown as they are, never as markup.
    for (QLabel* label : {m_requester, m_title, m_lyric, m_status})
        label->setTextFormat(Qt::PlainText);
    m_status->setStyleSheet(QStringLiteral("color: #d35400;"));
    middle->addWidget(m_status);
    m_queueGroup = named(new QGroupBox, "分组框2");
    auto* queueLayout = new QVBoxLayout(m_queueGroup);
    m_queueList = makeListView("已点歌曲列表");
    m_queueList->setModel(m_core->queue());
    queueLayout->addWidget(m_queueList);
    m_queueMenu = named(new QMenu(this), "歌曲操作");
    middle->addWidget(m_queueGroup, 1);

    // Right column: the log.
    m_log = named(new QPlainTextEdit, "日志编辑框");
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(5000);

    topLayout->addWidget(m_settingsGroup, 0);
    topLayout->addLayout(middle, 1);
    topLayout->addWidget(m_log, 1);

    // The speech window.
    m_speechWindow = named(new QDialog(this), "语音播报");
    m_speechWindow->setWindowTitle(QStringLiteral("语音播报"));
    auto* speechLayout = new QHBoxLayout(m_speechWindow);
    m_speechText = named(new QLineEdit(QStringLiteral("请输入你想要说的话")), "语音播报内容");
    m_speechText->setMinimumWidth(320);
    m_speechText->installEventFilter(this);
    m_speechSend = named(new QPushButton(QStringLiteral("发送语音")), "发送语音");
    speechLayout->addWidget(m_speechText, 1);
    speechLayout->addWidget(m_speechSend);
    connect(m_speechSend, &QPushButton::clicked, this, [this] { m_core->speakOperatorText(m_speechText->text()); });

    // The "手机加入" panel: phones scan the code to open the guest page.
    m_joinPanel = named(new QDialog(this), "手机加入");
    m_joinPanel->setWindowTitle(QStringLiteral("手机加入"));
    auto* joinLayout = new QVBoxLayout(m_joinPanel);
    m_joinCode = named(new QLabel, "手机加入二维码");
    m_joinCode->setAlignment(Qt::AlignCenter);
    m_joinAddress = named(new QLabel, "手机加入地址");
    m_joinAddress->setAlignment(Qt::AlignCenter);
    m_joinAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    joinLayout->addWidget(new QLabel(QStringLiteral("手机扫码，或在浏览器打开下面的地址，即可加入聊天室点歌：")));
    joinLayout->addWidget(m_joinCode);
    joinLayout->addWidget(m_joinAddress);

    // Lower part, seen when the window is tall.
    m_usersGroup = named(new QGroupBox, "分组框4");
    m_usersGroup->setParent(this);
    m_usersGroup->setGeometry(8, kShortHeight, kWidth - 16, kTallHeight - kShortHeight - 8);
    auto* usersLayout = new QVBoxLayout(m_usersGroup);
    m_userList = makeListView("超级列表框1");
    m_userList->setModel(m_core->users());
    usersLayout->addWidget(m_userList);
    m_userMenu = named(new QMenu(this), "踢人");
    for (const char* action : {"踢出此人", "禁止点歌", "解除封印"}) {
        const QString text = QString::fromUtf8(action);
        m_userMenu->addAction(text, this, [this, text] { runUserCommand(text); });
    }
    connect(m_userList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_userList->currentIndex().isValid())
            m_userMenu->popup(m_userList->viewport()->mapToGlobal(pos));
    });

    // Tray icon and its menu.
    m_tray = new QSystemTrayIcon(serverIcon(), this);
    m_tray->setToolTip(QStringLiteral("局域网点歌服务端！"));
    m_trayMenu = named(new QMenu(this), "菜单");
    m_trayMenu->addAction(QStringLiteral("显示"), this, [this] {
        showNormal();
        activateWindow();
    });
    m_trayMenu->addAction(QStringLiteral("隐藏"), this, &QWidget::hide);
    m_trayMenu->addAction(QStringLiteral("关于"), this, [this] {
        QMessageBox::about(this, QStringLiteral("关于"),
                           QStringLiteral("lirune-serverV") + ServerCore::kVersion +
                               QStringLiteral("\n局域网点歌服务端"));
    });
    m_trayMenu->addAction(QStringLiteral("退出"), this, [this] {
        m_exiting = true;
        m_tray->hide();
        m_core->ExitServer();
    });
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            toggleVisible();
    });
    m_tray->show();
}

void ServerWindow::bindCore()
{
    connect(m_interval, &QLineEdit::textChanged, m_core, &ServerCore::setIntervalText);
    connect(m_groupName, &QLineEdit::textChanged, m_core, &ServerCore::setGroupName);
    connect(m_allowSkip, &QCheckBox::clicked, m_core, &ServerCore::setAllowSkip);
    connect(m_fairQueue, &QCheckBox::clicked, m_core, &ServerCore::setFairQueue);
    connect(m_voteSkip, &QCheckBox::clicked, m_core, &ServerCore::setVoteSkip);
    connect(m_randomPlay, &QCheckBox::clicked, m_core, &ServerCore::setRandomPlay);
    connect(m_voiceSwitch, &QCheckBox::clicked, m_core, &ServerCore::setVoiceEnabled);
    connect(m_voice, &QComboBox::currentIndexChanged, m_core, &ServerCore::setVoiceIndex);
    connect(m_radioChannel, &QComboBox::activated, this, [this](int position) {
        m_core->selectRadioChannel(position);
        refreshSettings(); // a heading selects nothing: show the channel that stays
    });
    connect(m_startButton, &QPushButton::clicked, m_core, [this] { m_core->StartServer(); });
    connect(m_stopButton, &QPushButton::clicked, m_core, [this] { m_core->StopServer(); });
    connect(m_heightButton, &QPushButton::clicked, this, &ServerWindow::toggleHeight);
    Scheduler* scheduler = m_core->scheduler();
    connect(m_skipButton, &QPushButton::clicked, scheduler, &Scheduler::SkipSong);
    connect(m_pauseButton, &QPushButton::clicked, scheduler, &Scheduler::PauseSong);
    connect(m_resumeButton, &QPushButton::clicked, scheduler, &Scheduler::ResumeSong);
    connect(scheduler, &Scheduler::pausedChanged, this, [this](bool paused) {
        m_pauseButton->setVisible(!paused);
        m_resumeButton->setVisible(paused);
    });
    connect(m_progress, &QSlider::sliderReleased, scheduler,
            [this, scheduler] { scheduler->SeekSong(m_progress->value()); });
    connect(m_queueList, &QAbstractItemView::doubleClicked, scheduler,
            [scheduler](const QModelIndex& index) { scheduler->PlayNow(index.row()); });
    m_queueMenu->addAction(QStringLiteral("删除选中"), scheduler, [this, scheduler] {
        if (m_queueList->currentIndex().isValid())
            scheduler->DeleteSelected(m_queueList->currentIndex().row());
    });
    m_queueMenu->addAction(QStringLiteral("清空所有"), scheduler, &Scheduler::ClearQueue);
    connect(m_queueList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (m_queueList->currentIndex().isValid())
            m_queueMenu->popup(m_queueList->viewport()->mapToGlobal(pos));
    });

    connect(m_core, &ServerCore::logAppended, this, &ServerWindow::appendLog);
    connect(m_core, &ServerCore::settingsChanged, this, &ServerWindow::refreshSettings);
    connect(m_core, &ServerCore::runningChanged, this, &ServerWindow::refreshRunning);
    connect(m_core, &ServerCore::captionsChanged, this, &ServerWindow::refreshCaptions);
    connect(m_core, &ServerCore::nowPlayingChanged, this, &ServerWindow::refreshNowPlaying);

    m_settingsGroup->setTitle(m_core->settingsCaption());
    m_ipLabel->setText(m_core->ipCaption());
    appendLog(m_core->logText());
    refreshSettings();
    refreshRunning(m_core->isRunning());
    refreshCaptions();
    refreshNowPlaying();
}

void ServerWindow::appendLog(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_log->moveCursor(QTextCursor::End);
    m_log->insertPlainText(t);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void ServerWindow::refreshSettings()
{
    const QSignalBlocker b1(m_interval), b2(m_groupName), b3(m_allowSkip), b4(m_randomPlay), b5(m_voiceSwitch),
        b6(m_voice), b7(m_radioChannel), b8(m_fairQueue), b9(m_voteSkip);
    if (m_interval->text() != m_core->intervalText())
        m_interval->setText(m_core->intervalText());
    if (m_groupName->text() != m_core->groupName())
        m_groupName->setText(m_core->groupName());
    m_allowSkip->setChecked(m_core->allowSkip());
    m_randomPlay->setChecked(m_core->randomPlay());
    m_fairQueue->setChecked(m_core->fairQueue());
    m_voteSkip->setChecked(m_core->voteSkip());
    m_voiceSwitch->setChecked(m_core->voiceEnabled());
    m_voice->setCurrentIndex(m_core->voiceIndex());
    const bool voiceOn = m_core->voiceEnabled();
    m_speechText->setEnabled(voiceOn);
    m_speechSend->setEnabled(voiceOn);
    m_voiceLabel->setText(voiceOn ? QStringLiteral("语音播报(双击此处)") : QStringLiteral("语音播报"));
    m_radioChannel->setCurrentIndex(m_core->radio()->selectedPosition());
}

void ServerWindow::refreshRunning(bool running)
{
    m_startButton->setEnabled(!running);
    m_stopButton->setEnabled(running);
    for (QWidget* w : std::initializer_list<QWidget*>{m_interval, m_groupName, m_allowSkip, m_randomPlay,
                                                      m_radioChannel, m_fairQueue, m_voteSkip})
        w->setEnabled(running);
}

void ServerWindow::refreshCaptions()
{
    m_usersGroup->setTitle(m_core->usersCaption());
    m_queueGroup->setTitle(m_core->queueCaption());
    m_status->setText(m_core->statusText());
}

void ServerWindow::refreshNowPlaying()
{
    const NowPlaying& now = m_core->nowPlaying();
    m_requester->setText(now.requester);
    m_title->setText(now.title);
    m_lyric->setText(now.lyricLine);
    m_time->setText(now.timeText);
    m_nowGroup->setTitle(now.modeCaption.isEmpty() ? QStringLiteral("正在播放") : now.modeCaption);
    if (now.cover != m_coverBytes) {
        m_coverBytes = now.cover;
        QPixmap pm;
        if (m_coverBytes.isEmpty() || !pm.loadFromData(m_coverBytes))
            pm = defaultCover(88);
        m_cover->setPixmap(pm);
    }
    if (!m_progress->isSliderDown()) {
        const QSignalBlocker block(m_progress);
        m_progress->setValue(now.sliderPos);
    }
}

void ServerWindow::runUserCommand(const QString& action)
{
    const QModelIndex current = m_userList->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    if (action == QStringLiteral("踢出此人"))
        m_core->kickUser(row);
    else if (action == QStringLiteral("禁止点歌"))
        m_core->banUser(row);
    else if (action == QStringLiteral("解除封印"))
        m_core->unbanUser(row);
}

void ServerWindow::openSpeechWindow()
{
    if (!m_core->voiceEnabled())
        return;
    m_speechWindow->show();
    m_speechWindow->raise();
}

bool ServerWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_voiceLabel && event->type() == QEvent::MouseButtonDblClick)
        openSpeechWindow();
    // The prompt goes away as soon as the operator enters the box.
    if (watched == m_speechText && event->type() == QEvent::FocusIn)
        m_speechText->clear();
    return QWidget::eventFilter(watched, event);
}

void ServerWindow::toggleHeight()
{
    setFixedSize(kWidth, height() == kShortHeight ? kTallHeight : kShortHeight);
}

void ServerWindow::toggleVisible()
{
    if (isVisible()) {
        hide();
    } else {
        showNormal();
        activateWindow();
    }
}

void ServerWindow::closeEvent(QCloseEvent* event)
{
    if (m_exiting) {
        event->accept();
        return;
    }
    const int answer =
        m_exitAnswerForTesting
            ? m_exitAnswerForTesting
            : QMessageBox::question(this, QStringLiteral("lirune-server"), QStringLiteral("是否退出服务端？"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    m_exiting = true;
    m_tray->hide();
    m_core->ExitServer();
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
    m_joinCode->setPixmap(QPixmap::fromImage(qrCode));
    m_joinAddress->setText(url + QStringLiteral("\n大屏：") + url + QStringLiteral("display"));
    m_joinButton->show();
}

void ServerWindow::openJoinPanel()
{
    m_joinPanel->show();
    m_joinPanel->raise();
}

} // namespace lirune::server
