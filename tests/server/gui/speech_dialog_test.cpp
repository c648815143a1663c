/*
 * Builds a SpeechDialog over the core's operator actions and checks its names and texts. It also
 * checks that the input's prompt clears when the input gains focus, and that setVoiceEnabled
 * switches the input and the send button together.
 */
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>

#include "server/core/operator_actions.h"
#include "server/gui/speech_dialog.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

using SpeechDialogTest = ServerFixture;

TEST_F(SpeechDialogTest, ThePromptGoesOnFocusAndTheControlsFollowTheVoiceSwitch)
{
    SpeechDialog dialog(core->actions());
    EXPECT_EQ(dialog.objectName(), "语音播报");
    EXPECT_EQ(dialog.windowTitle(), "语音播报");
    auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("语音播报内容"));
    auto* send = dialog.findChild<QPushButton*>(QStringLiteral("发送语音"));
    ASSERT_TRUE(text && send);
    EXPECT_EQ(text->text(), "请输入你想要说的话");
    EXPECT_EQ(send->text(), "发送语音");

    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    // Text set before the focus event is cleared as well, so gaining focus empties the box
    // whatever it holds.
    text->setText("你好");
    QApplication::sendEvent(text, &focusIn);
    EXPECT_TRUE(text->text().isEmpty());

    dialog.setVoiceEnabled(false);
    EXPECT_FALSE(text->isEnabled());
    EXPECT_FALSE(send->isEnabled());
    dialog.setVoiceEnabled(true);
    EXPECT_TRUE(text->isEnabled());
    EXPECT_TRUE(send->isEnabled());
}
