#pragma once
// The "语音播报" window: the operator types a sentence and the server reads
// it aloud. Its box and button work only while voice is on.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace lirune::server {

class OperatorActions;

class SpeechDialog : public QDialog {
    Q_OBJECT
public:
    explicit SpeechDialog(OperatorActions* actions, QWidget* parent = nullptr);

    void setVoiceEnabled(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OperatorActions* m_actions;
    QLineEdit* m_text = nullptr;
    QPushButton* m_send = nullptr;
};

} // namespace lirune::server
