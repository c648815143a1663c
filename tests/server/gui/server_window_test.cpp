/*
 * Exercises ServerWindow against a live ServerCore: the named controls, start and stop, the online
 * and queue lists with their menus, room switches saved to sys.ini, the speech and join windows,
 * the close and tray exits, and the queue-rules window. SetUp builds the core, attaches the window
 * and shows it, and only then calls initialize(). This order means the window already exists when
 * start-up writes its log line and sets the running state. find() looks up children by object
 * name. triggerMenu() fires a menu action by its exact text and fails the test when no entry
 * matches.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTreeView>

#include "server/core/config/sys_ini.h"
#include "server/core/radio/radio.h"
#include "server/gui/server_window.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

class ServerWindowTest : public ServerFixture {
protected:
    std::unique_ptr<ServerWindow> window;
    void SetUp() override
    {
        // A fresh core is made here and initialized only after the window exists, so the window is
        // already connected when start-up reports its log line and running state.
        core = std::make_unique<ServerCore>(options());
        window = std::make_unique<ServerWindow>(core.get());
        window->show();
        core->initialize();
    }
    template <typename T> T* find(const char* name)
    {
        T* w = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void triggerMenu(QMenu* menu, const char* text)
    {
        // Compares the action's visible text exactly; the first match is triggered synchronously
        // and the loop stops there.
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(text)) {
                a->trigger();
                return;
            }
        // Reached only when no action text matched, so a renamed entry fails the test instead of
        // silently doing nothing.
        ADD_FAILURE() << "no menu entry " << text;
    }
};

} // namespace

TEST_F(ServerWindowTest, NamedControlsExistAndShowTheCore)
{
    // Each of these object names must resolve to some QObject under the window; the type is not
    // checked here.
    for (const char* name :
         {"日志编辑框",  "启动服务端",   "关闭服务端",     "时间间隔设置", "编辑框2",  "切歌选择框", "随机播放选择框",
          "组合框1",     "组合框2",      "语音开启选择框", "透明标签4",    "设置按钮", "分组框1",    "分组框4",
          "超级列表框1", "已点歌曲列表", "点歌人",         "歌曲名称",     "Pic",      "歌词文本",   "歌曲时间",
          "歌曲进度",    "分组框2",      "分组框3",        "透明标签2",    "切歌",     "暂停播放",   "继续播放",
          "踢人",        "菜单",         "歌曲操作"})
        EXPECT_NE(window->findChild<QObject*>(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(window->windowTitle(), "lirune-server");
    EXPECT_EQ(find<QGroupBox>("分组框1")->title(), "lirune-serverV4.5");
    EXPECT_TRUE(find<QLabel>("透明标签4")->text().startsWith("当前局域网IP："));
    EXPECT_EQ(find<QLineEdit>("时间间隔设置")->text(), "1");
    EXPECT_EQ(find<QLineEdit>("编辑框2")->text(), "我的群名称");
    EXPECT_TRUE(find<QCheckBox>("语音开启选择框")->isChecked());
    EXPECT_EQ(find<QComboBox>("组合框1")->currentText(), "普通女声");
    EXPECT_EQ(find<QComboBox>("组合框1")->count(), 4);
    EXPECT_EQ(find<QLabel>("歌曲名称")->text(), "当前暂无播放歌曲");
    EXPECT_TRUE(find<QPlainTextEdit>("日志编辑框")->toPlainText().contains("服务端启动成功"));
    EXPECT_EQ(window->trayIcon()->toolTip(), "局域网点歌服务端！");
    QStringList trayEntries;
    for (QAction* a : window->trayMenu()->actions())
        trayEntries << a->text();
    EXPECT_EQ(trayEntries, (QStringList{"显示", "隐藏", "关于", "退出"}));
}

TEST_F(ServerWindowTest, StartAndStopSwitchTheButtonsAndSettings)
{
    auto* start = find<QPushButton>("启动服务端");
    auto* stop = find<QPushButton>("关闭服务端");
    const std::vector<QWidget*> settings = {find<QWidget>("时间间隔设置"), find<QWidget>("编辑框2"),
                                            find<QWidget>("切歌选择框"), find<QWidget>("随机播放选择框"),
                                            find<QWidget>("组合框2")};
    // After initialize() the server is running, so start is disabled, stop is enabled and each
    // setting can be edited; clicking stop flips all three.
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    for (QWidget* w : settings)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    stop->click();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    for (QWidget* w : settings)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // endsWith makes the stop message the last log line, trailing newline included.
    EXPECT_TRUE(find<QPlainTextEdit>("日志编辑框")->toPlainText().endsWith("音乐系统已关闭\n"));
    start->click();
    EXPECT_TRUE(core->isRunning());
    EXPECT_FALSE(start->isEnabled());
}

TEST_F(ServerWindowTest, AStartThatFailsDisablesTheSettings)
{
    ServerCore::Options o = options();
    // Binding the second core to the first core's port makes its start fail, and a separate
    // temporary config dir keeps the two from sharing sys.ini.
    o.port = core->boundPort();
    QTemporaryDir other;
    o.configDir = other.path();
    // The second window is never shown, and since it is declared after the second core it is
    // destroyed before it.
    ServerCore second(o);
    ServerWindow w(&second);
    second.initialize();
    // A failed start leaves the same state as a stop: start enabled, stop and the settings
    // disabled, and the failure message last in the log.
    EXPECT_TRUE(w.findChild<QPushButton*>("启动服务端")->isEnabled());
    EXPECT_FALSE(w.findChild<QPushButton*>("关闭服务端")->isEnabled());
    EXPECT_FALSE(w.findChild<QLineEdit*>("编辑框2")->isEnabled());
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("日志编辑框")->toPlainText().endsWith("服务端启动失败！！！\n"));
}

TEST_F(ServerWindowTest, TheOnlineListFollowsJoinsAndLeavesAndTheMenuModerates)
{
    auto* list = find<QTreeView>("超级列表框1");
    auto a = joined("A");
    auto b = joined("B");
    // Rows follow join order, so B, the second to join, is row 1.
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), "B");
    EXPECT_EQ(find<QGroupBox>("分组框4")->title(), "当前在线用户人数为：2人");

    // The user menu acts on the current row, here B; at the end, A must have received none of the
    // moderation messages.
    list->setCurrentIndex(list->model()->index(1, 0));
    triggerMenu(window->userMenu(), "禁止点歌");
    ASSERT_TRUE(waitFor([&] { return b->count("禁止点歌") == 1; }));
    // Column 4 of B's row shows the status set by the ban.
    EXPECT_EQ(list->model()->index(1, 4).data().toString(), "禁止点歌");
    triggerMenu(window->userMenu(), "解除封印");
    ASSERT_TRUE(waitFor([&] { return b->count("正常点歌") == 1; }));
    triggerMenu(window->userMenu(), "踢出此人");
    // Kicking removes B's row, which leaves A at row 0.
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 1; }));
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "A");
    EXPECT_EQ(a->count("卸载") + a->count("禁止点歌"), 0u);
}

TEST_F(ServerWindowTest, ControlsDriveTheBroadcasts)
{
    auto a = joined("A");
    find<QLineEdit>("编辑框2")->setText("窗口里改的名");
    // The skip box's click causes a broadcast; by the time it arrives, the group-name broadcast
    // already carries the name typed just before, with a member count of 1.
    find<QCheckBox>("切歌选择框")->click();
    ASSERT_TRUE(waitFor([&] { return a->count("允许切歌") == 1; }));
    EXPECT_EQ(a->of("群名称和人数").back().fields(), (std::vector<std::string>{"窗口里改的名", "1"}));
    // The console and the window show the same state.
    core->settings()->setIntervalText("42");
    EXPECT_EQ(find<QLineEdit>("时间间隔设置")->text(), "42");
}

TEST_F(ServerWindowTest, TheRoomSwitchesAreInTheWindowAndInSysIni)
{
    // Each row binds a checkbox, by object name, to its getter, setter and sys.ini field through
    // member pointers, so one loop checks all three switches in the same way.
    struct Case {
        const char* name;
        const char* text;
        bool initial;
        bool (ServerSettings::*get)() const;
        void (ServerSettings::*set)(bool);
        bool SysIniValues::*saved;
    } cases[] = {
        {"公平排队选择框", "公平排队", false, &ServerSettings::fairQueue, &ServerSettings::setFairQueue,
         &SysIniValues::fairQueue},
        {"投票切歌选择框", "投票切歌", false, &ServerSettings::voteSkip, &ServerSettings::setVoteSkip,
         &SysIniValues::voteSkip},
        {"响度均衡选择框", "响度均衡", true, &ServerSettings::loudness, &ServerSettings::setLoudness,
         &SysIniValues::loudnessOn},
    };
    ServerSettings* settings = core->settings();
    for (const Case& c : cases) {
        auto* box = find<QCheckBox>(c.name);
        ASSERT_TRUE(box) << c.name;
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->isChecked(), c.initial) << c.name;
        // A click flips the setting, so the getter must then read the opposite of the initial
        // state.
        box->click();
        EXPECT_EQ((settings->*c.get)(), !c.initial) << c.name;
        // Written as they change, without an exit.
        EXPECT_TRUE(waitFor([&] { return SysIni::load(settings->sysIniPath()).*c.saved == !c.initial; })) << c.name;
        (settings->*c.set)(c.initial);
        // Setting it back through ServerSettings must update the box too; this also restores the
        // initial state for the next case and for the loudness check below.
        EXPECT_EQ(box->isChecked(), c.initial) << c.name;
    }
    // The box reaches the song playing through the player.
    find<QCheckBox>("响度均衡选择框")->click();
    // Loudness starts on and was restored above, so one more click turns it off in the player.
    EXPECT_FALSE(core->player()->loudness().enabled);
    core->StopServer();
    // Once the server is stopped, none of the three switches can be changed from the window.
    for (const Case& c : cases)
        EXPECT_FALSE(find<QCheckBox>(c.name)->isEnabled()) << c.name;
}

TEST_F(ServerWindowTest, HeightToggleAndCloseQuestion)
{
    // The settings button toggles the window height between 430 and 620 pixels.
    EXPECT_EQ(window->height(), 430);
    find<QPushButton>("设置按钮")->click();
    EXPECT_EQ(window->height(), 620);
    find<QPushButton>("设置按钮")->click();
    EXPECT_EQ(window->height(), 430);

    bool exitAsked = false;
    QObject::connect(core.get(), &ServerCore::exitRequested, [&] { exitAsked = true; });
    // The canned answer takes the place of the real question box; with No, the close keeps the
    // server running and writes no sys.ini.
    window->setExitAnswerForTesting(QMessageBox::No);
    window->close();
    EXPECT_FALSE(exitAsked);
    EXPECT_TRUE(core->isRunning());
    EXPECT_FALSE(QFile::exists(core->settings()->sysIniPath()));

    find<QLineEdit>("编辑框2")->setText("关窗前");
    window->setExitAnswerForTesting(QMessageBox::Yes);
    window->close();
    EXPECT_TRUE(exitAsked);
    // Yes emits exitRequested and saves the current widget text, here the group name typed just
    // before closing.
    EXPECT_EQ(SysIni::load(core->settings()->sysIniPath()).groupName, "关窗前");
}

TEST_F(ServerWindowTest, TrayExitWritesTheSettings)
{
    bool exitAsked = false;
    QObject::connect(core.get(), &ServerCore::exitRequested, [&] { exitAsked = true; });
    find<QLineEdit>("时间间隔设置")->setText("9");
    // The tray's exit gives the same result as a confirmed close: exitRequested, plus a sys.ini
    // holding the interval typed into the window.
    triggerMenu(window->trayMenu(), "退出");
    EXPECT_TRUE(exitAsked);
    EXPECT_EQ(SysIni::load(core->settings()->sysIniPath()).interval, "9");
    triggerMenu(window->trayMenu(), "隐藏");
    EXPECT_FALSE(window->isVisible());
    // toggleVisible shows the window again after the tray's hide.
    window->toggleVisible();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ServerWindowTest, QueueMenuAndPlaybackButtons)
{
    auto* queueView = find<QTreeView>("已点歌曲列表");
    for (const char* song : {"一", "二", "三"})
        core->dispatcher()->AddToQueue(1, {"A", song, "x", "1", "1", "1"});
    ASSERT_EQ(queueView->model()->rowCount(), 3);
    EXPECT_EQ(queueView->model()->index(1, 1).data().toString(), "二");
    EXPECT_EQ(find<QGroupBox>("分组框2")->title(), "当前已点歌曲数量为：3首");
    queueView->setCurrentIndex(queueView->model()->index(1, 0));
    // Deleting the selected row 1 removes the second song, and the third moves up into row 1.
    triggerMenu(window->queueMenu(), "删除选中");
    ASSERT_EQ(queueView->model()->rowCount(), 2);
    EXPECT_EQ(queueView->model()->index(1, 1).data().toString(), "三");
    triggerMenu(window->queueMenu(), "清空所有");
    EXPECT_EQ(queueView->model()->rowCount(), 0);

    auto* pause = find<QPushButton>("暂停播放");
    auto* resume = find<QPushButton>("继续播放");
    // Pause and resume take turns: exactly one of them is shown, and each click swaps them.
    EXPECT_FALSE(pause->isHidden());
    EXPECT_TRUE(resume->isHidden());
    pause->click();
    EXPECT_TRUE(pause->isHidden());
    EXPECT_FALSE(resume->isHidden());
    resume->click();
    EXPECT_FALSE(pause->isHidden());
    EXPECT_TRUE(resume->isHidden());
}

TEST_F(ServerWindowTest, SpeechWindowFollowsTheVoiceSwitchAndChannelsSkipHeadings)
{
    auto* label = find<QLabel>("标签3");
    auto* voiceSwitch = find<QCheckBox>("语音开启选择框");
    auto* text = window->findChild<QLineEdit*>("语音播报内容");
    auto* send = window->findChild<QPushButton*>("发送语音");
    ASSERT_TRUE(text && send);
    EXPECT_EQ(label->text(), "语音播报(双击此处)");
    EXPECT_EQ(text->text(), "请输入你想要说的话");
    EXPECT_TRUE(send->isEnabled());
    // While voice is on, openSpeechWindow shows the speech dialog with its own window title.
    window->openSpeechWindow();
    EXPECT_TRUE(window->speechWindow()->isVisible());
    EXPECT_EQ(window->speechWindow()->windowTitle(), "语音播报");
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(text, &focusIn);
    EXPECT_TRUE(text->text().isEmpty()); // the prompt goes on focus
    window->speechWindow()->hide();

    // Turning voice off shortens the label text, disables the dialog's input and send button, and
    // makes openSpeechWindow show nothing.
    voiceSwitch->click();
    EXPECT_FALSE(core->settings()->voiceEnabled());
    EXPECT_EQ(label->text(), "语音播报");
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(text->isEnabled());
    window->openSpeechWindow();
    EXPECT_FALSE(window->speechWindow()->isVisible());

    auto* channels = find<QComboBox>("组合框2");
    // 45 entries, with item 1 selected at start.
    ASSERT_EQ(channels->count(), 45);
    EXPECT_EQ(channels->itemText(0), "-推荐频道-");
    EXPECT_EQ(channels->itemText(44), "粤语");
    EXPECT_EQ(channels->currentIndex(), 1);
    // Item 12 is a heading, so activating it leaves the selection on item 1 and the radio on its
    // first channel; item 40 does switch the radio.
    QMetaObject::invokeMethod(channels, "activated", Q_ARG(int, 12)); // a heading
    EXPECT_EQ(channels->currentIndex(), 1);
    EXPECT_EQ(core->radio()->RadioChannel(), "public_tuijian_rege");
    QMetaObject::invokeMethod(channels, "activated", Q_ARG(int, 40));
    EXPECT_EQ(core->radio()->RadioChannel(), "public_yuzhong_huayu");
}

TEST_F(ServerWindowTest, TheJoinPanelShowsTheGuestAddressAndItsCode)
{
    auto* button = find<QPushButton>("手机加入按钮");
    EXPECT_FALSE(button->isVisible()) << "no web page, nothing to join";
    QImage code(100, 100, QImage::Format_RGB32);
    code.fill(Qt::black);
    // An address plus a 100x100 code makes the join button appear; the panel's address label then
    // shows the address and, on a second line, the same address with display appended.
    window->showJoinAddress(QStringLiteral("http://192.168.1.5:8080/"), code);
    EXPECT_TRUE(button->isVisible());
    button->click();
    auto* panel = find<QDialog>("手机加入");
    // The panel may appear after the click returns, so it is polled.
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    EXPECT_EQ(find<QLabel>("手机加入地址")->text(), "http://192.168.1.5:8080/\n大屏：http://192.168.1.5:8080/display");
    EXPECT_EQ(find<QLabel>("手机加入二维码")->pixmap().size(), QSize(100, 100));
}

TEST_F(ServerWindowTest, MembersTextIsShownAsTextNotMarkup)
{
    // Both the member name and a queued requester carry HTML-like text, which must be shown
    // literally.
    auto b = joined("<b>粗</b>");
    core->settings()->setAllowSkip(true);
    core->dispatcher()->AddToQueue(1, {"<img src=x>", "歌", "歌手", "1", "1", "1"});
    b->send("客户端切歌", {"<b>粗</b>"});
    auto* status = find<QLabel>("透明标签2");
    // The skip notice quotes the member name as typed, tags included.
    ASSERT_TRUE(waitFor([&] { return status->text() == "当前歌曲已被 <b>粗</b> 切掉"; }));
    // Every label that can show member-supplied text uses Qt::PlainText, so tags in it are never
    // rendered.
    for (const char* name : {"点歌人", "歌曲名称", "歌词文本", "透明标签2"})
        EXPECT_EQ(find<QLabel>(name)->textFormat(), Qt::PlainText) << name;
}

TEST_F(ServerWindowTest, NoTwoSettingsControlsShareAPlace)
{
    auto* settings = find<QGroupBox>("分组框1");
    QList<QWidget*> controls;
    // Hidden direct children are left out of the overlap check.
    for (QWidget* w : settings->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            controls << w;
    // Requiring at least 14 visible controls keeps the check from passing on a nearly empty list.
    ASSERT_GE(controls.size(), 14);
    // Pairs with i < j are each checked once, and the message names both widgets with their
    // classes.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " / " << controls[j]->objectName().toStdString() << " / "
                << controls[i]->metaObject()->className() << " " << controls[j]->metaObject()->className();
}

// The "点歌规则" window: opened from the settings, its controls set the rules
// (and sys.ini), and it follows a change made elsewhere.
TEST_F(ServerWindowTest, TheQueueRulesWindowSetsAndShowsTheRules)
{
    auto* button = find<QPushButton>("点歌规则按钮");
    ASSERT_TRUE(button);
    // The dialog exists as a hidden child before the button is clicked.
    auto* dialog = find<QDialog>("点歌规则窗口");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    button->click();
    EXPECT_TRUE(dialog->isVisible());

    auto* dupes = find<QCheckBox>("不重复点歌选择框");
    auto* cap = find<QSpinBox>("每人等待上限框");
    auto* cooldown = find<QSpinBox>("重播冷却框");
    auto* maxLength = find<QSpinBox>("时长限制框");
    ASSERT_TRUE(dupes && cap && cooldown && maxLength);
    // All off: 0 reads as off.
    EXPECT_FALSE(dupes->isChecked());
    // A value of 0 shows each spin box's special text instead of a number.
    EXPECT_EQ(cap->text(), "不限");
    EXPECT_EQ(cooldown->text(), "关闭");
    EXPECT_EQ(maxLength->text(), "关闭");

    dupes->click();
    cap->setValue(3);
    cooldown->setValue(30);
    maxLength->setValue(8);
    // The four widget edits must land in the settings as this one QueueRuleSettings, and the
    // cooldown shows its suffix once it is non-zero.
    const QueueRuleSettings set{
        .noDuplicates = true, .maxWaitingPerUser = 3, .replayCooldownMinutes = 30, .maxSongMinutes = 8};
    EXPECT_EQ(core->settings()->queueRules(), set);
    EXPECT_EQ(cooldown->text(), "30 分钟");
    EXPECT_TRUE(waitFor([&] { return SysIni::load(core->settings()->sysIniPath()).queueRules == set; }));

    // Changed from elsewhere (the console, a reload): the window shows it.
    core->actions()->setQueueLimit(OperatorActions::QueueLimit::WaitingPerUser, 0);
    core->actions()->setNoDuplicates(false);
    EXPECT_EQ(cap->value(), 0);
    EXPECT_FALSE(dupes->isChecked());

    core->StopServer();
    // A stopped server disables the rules button.
    EXPECT_FALSE(button->isEnabled());
}
