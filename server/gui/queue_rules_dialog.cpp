/*
 * Edits the queue rules: each control writes straight through OperatorActions when the operator
 * changes it, and refresh reads ServerSettings back into the controls with their signals blocked,
 * so showing a value never writes it again. The dialog keeps references to both, so they must
 * outlive it.
 */
#include "server/gui/queue_rules_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include "server/core/operator_actions.h"
#include "server/core/server_settings.h"
#include "server/gui/widget_names.h"

namespace lirune::server {

using QueueLimit = OperatorActions::QueueLimit;

QueueRulesDialog::QueueRulesDialog(OperatorActions& actions, const ServerSettings& settings, QWidget* parent)
    : QDialog(parent), m_actions(actions), m_settings(settings)
{
    setObjectName(QStringLiteral("点歌规则窗口"));
    setWindowTitle(QStringLiteral("点歌规则"));
    auto* form = new QFormLayout(this);
    auto* note = new QLabel(QStringLiteral("只约束用户的点歌；服务端自己的操作不受限制。"));
    note->setWordWrap(true);
    form->addRow(note);
    m_noDuplicates = named(new QCheckBox(QStringLiteral("不重复点歌")), "不重复点歌选择框");
    m_noDuplicates->setToolTip(QStringLiteral("已在等待或正在播放的歌曲不能再点"));
    form->addRow(m_noDuplicates);
    // The suffix follows the number and the off text replaces it at zero, e.g. 3 shows as "3 首"
    // and 0 as "不限".
    m_waitingPerUser = limitBox("每人等待上限框", OperatorActions::queueLimitMaximum(QueueLimit::WaitingPerUser),
                                QStringLiteral(" 首"), QStringLiteral("不限"));
    form->addRow(QStringLiteral("每人等待上限"), m_waitingPerUser);
    m_cooldown = limitBox("重播冷却框", OperatorActions::queueLimitMaximum(QueueLimit::ReplayCooldownMinutes),
                          QStringLiteral(" 分钟"), QStringLiteral("关闭"));
    m_cooldown->setToolTip(QStringLiteral("播完不到这么久的歌曲不能再点"));
    form->addRow(QStringLiteral("重播冷却"), m_cooldown);
    m_maxLength = limitBox("时长限制框", OperatorActions::queueLimitMaximum(QueueLimit::MaxSongMinutes),
                           QStringLiteral(" 分钟"), QStringLiteral("关闭"));
    m_maxLength->setToolTip(QStringLiteral("曲库所知时长更长的歌曲不能点"));
    form->addRow(QStringLiteral("时长限制"), m_maxLength);

    // clicked is not emitted by setChecked, so refresh does not write the value back through here.
    connect(m_noDuplicates, &QCheckBox::clicked, this, [this](bool on) { m_actions.setNoDuplicates(on); });
    // valueChanged fires on every step and typed digit, and each one is written through at once.
    connect(m_waitingPerUser, &QSpinBox::valueChanged, this,
            [this](int n) { m_actions.setQueueLimit(QueueLimit::WaitingPerUser, n); });
    connect(m_cooldown, &QSpinBox::valueChanged, this,
            [this](int n) { m_actions.setQueueLimit(QueueLimit::ReplayCooldownMinutes, n); });
    connect(m_maxLength, &QSpinBox::valueChanged, this,
            [this](int n) { m_actions.setQueueLimit(QueueLimit::MaxSongMinutes, n); });
    // Shows the current rules before the dialog is first opened.
    refresh();
}

QSpinBox* QueueRulesDialog::limitBox(const char* name, int maximum, const QString& suffix, const QString& offText)
{
    auto* box = named(new QSpinBox, name);
    // The range starts at 0 so the off text can be chosen.
    box->setRange(0, maximum);
    box->setSuffix(suffix);
    box->setSpecialValueText(offText); // 0 switches the rule off
    return box;
}

void QueueRulesDialog::refresh()
{
    // Blocking all four keeps setValue and setChecked from emitting, and so from calling the
    // setters with the values just read.
    const QSignalBlocker b1(m_noDuplicates), b2(m_waitingPerUser), b3(m_cooldown), b4(m_maxLength);
    const QueueRuleSettings& rules = m_settings.queueRules();
    m_noDuplicates->setChecked(rules.noDuplicates);
    m_waitingPerUser->setValue(rules.maxWaitingPerUser);
    m_cooldown->setValue(rules.replayCooldownMinutes);
    m_maxLength->setValue(rules.maxSongMinutes);
}

} // namespace lirune::server
