/*
 * Builds the speech window: a line edit holding a prompt and a send button side by side. A click
 * passes the edit's current text to the operator actions' speak. setVoiceEnabled switches both
 * controls together. The event filter installed on the edit clears it whenever it gets focus.
 */
#include "server/gui/speech_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "server/core/operator_actions.h"
#include "server/gui/widget_names.h"

namespace lirune::server {

SpeechDialog::SpeechDialog(OperatorActions* actions, QWidget* parent) : QDialog(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("语音播报"));
    setWindowTitle(QStringLiteral("语音播报"));
    auto* layout = new QHBoxLayout(this);
    m_text = named(new QLineEdit(QStringLiteral("请输入你想要说的话")), "语音播报内容");
    m_text->setMinimumWidth(320);
    m_text->installEventFilter(this);
    m_send = named(new QPushButton(QStringLiteral("发送语音")), "发送语音");
    layout->addWidget(m_text, 1);
    layout->addWidget(m_send);
    connect(m_send, &QPushButton::clicked, this, [this] { m_actions->speak(m_text->text()); });
}

void SpeechDialog::setVoiceEnabled(bool on)
{
    m_text->setEnabled(on);
    m_send->setEnabled(on);
}

// The box is cleared on every focus-in, not only the first, so text typed earlier is lost when the
// operator comes back to it.
bool SpeechDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The prompt goes away as soon as the operator enters the box.
    if (watched == m_text && event->type() == QEvent::FocusIn)
        m_text->clear();
    // The event is passed on rather than consumed, so the edit still takes the focus after being
    // cleared.
    return QDialog::eventFilter(watched, event);
}

} // namespace lirune::server
