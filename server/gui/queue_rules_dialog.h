#pragma once
// The "点歌规则" window: the queue rules a member's request must pass. It
// shows the settings and changes them only through the operator actions.
#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace lirune::server {

class OperatorActions;
class ServerSettings;

class QueueRulesDialog : public QDialog {
    Q_OBJECT
public:
    QueueRulesDialog(OperatorActions& actions, const ServerSettings& settings, QWidget* parent = nullptr);

    // Shows the settings as they are now.
    void refresh();

private:
    QSpinBox* limitBox(const char* name, int maximum, const QString& suffix, const QString& offText);

    OperatorActions& m_actions;
    const ServerSettings& m_settings;
    QCheckBox* m_noDuplicates = nullptr;
    QSpinBox* m_waitingPerUser = nullptr;
    QSpinBox* m_cooldown = nullptr;
    QSpinBox* m_maxLength = nullptr;
};

} // namespace lirune::server
