/*
 * Validates operator input once and then forwards it to the borrowed parts: service control,
 * settings, the user and queue models, the room dispatcher, scheduler, radio and voice broadcast.
 * Each text overload parses the typed value and refuses a bad one with a message naming the
 * accepted range. The int overloads check the range and the current list size before acting. A
 * Result carries either that refusal or the subject acted on, read before the action changes
 * anything. The plain setters pass their values to ServerSettings without any check.
 */
#include "server/core/operator_actions.h"

#include <algorithm>

#include "common/tables/voice_table.h"

#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "server/core/room/dispatcher.h"
#include "server/core/server_settings.h"
#include "server/core/service_control.h"
#include "server/core/speech/voice_broadcast.h"

namespace lirune::server {

namespace {

using Result = OperatorActions::Result;

// Only the error is set, so ok() is false.
Result refused(const QString& error)
{
    return {error, {}};
}

// The error stays empty, so ok() is true; the subject goes into the operator's reply.
Result done(const QString& subject)
{
    return {{}, subject};
}

QString noSuchUser(const QString& number)
{
    return QStringLiteral("没有编号为 %1 的用户（用 users 查看编号）").arg(number);
}

QString noSuchSong(const QString& number)
{
    return QStringLiteral("没有编号为 %1 的已点歌曲（用 queue 查看编号）").arg(number);
}

QString badPermille()
{
    return QStringLiteral("seek 需要 0 到 1000 之间的整数");
}

QString badVoice()
{
    // The top of the range is the last valid index, one less than the number of server voices.
    return QStringLiteral("voicecode 需要 0 到 %1 之间的编号").arg(kServerVoices.size() - 1);
}

QString badChannel()
{
    return QStringLiteral("channel 需要 0 到 %1 之间的编号（用 channels 查看）").arg(RadioChannels().size() - 1);
}

// A typed number counted from 1, as 0-based row; -1 when it is no number.
int rowOf(const QString& number)
{
    bool ok = false;
    const int n = number.toInt(&ok);
    // Only the lower bound is checked here, and callers compare against the current list size: "3"
    // gives 2, while "0", "-1" or "abc" give -1.
    return ok && n >= 1 ? n - 1 : -1;
}

} // namespace

bool OperatorActions::startServer()
{
    return m_parts.service.StartServer();
}

void OperatorActions::stopServer()
{
    m_parts.service.StopServer();
}

void OperatorActions::exitServer()
{
    m_parts.service.ExitServer();
}

void OperatorActions::setIntervalText(const QString& text)
{
    m_parts.settings.setIntervalText(text);
}

void OperatorActions::setGroupName(const QString& name)
{
    m_parts.settings.setGroupName(name);
}

Result OperatorActions::setIntervalSeconds(const QString& seconds)
{
    bool ok = false;
    const int value = seconds.toInt(&ok);
    if (!ok || value < 0)
        return refused(QStringLiteral("interval 需要一个不小于 0 的整数（秒）"));
    // Normalised through the int, so "007" is stored and reported as "7".
    const QString text = QString::number(value);
    m_parts.settings.setIntervalText(text);
    return done(text);
}

Result OperatorActions::renameGroup(const QString& name)
{
    if (name.isEmpty())
        return refused(QStringLiteral("group 需要一个群名"));
    m_parts.settings.setGroupName(name);
    return done(name);
}

void OperatorActions::setAllowSkip(bool on)
{
    m_parts.settings.setAllowSkip(on);
}

void OperatorActions::setRandomPlay(bool on)
{
    m_parts.settings.setRandomPlay(on);
}

void OperatorActions::setVoiceEnabled(bool on)
{
    m_parts.settings.setVoiceEnabled(on);
}

void OperatorActions::setFairQueue(bool on)
{
    m_parts.settings.setFairQueue(on);
}

void OperatorActions::setVoteSkip(bool on)
{
    m_parts.settings.setVoteSkip(on);
}

void OperatorActions::setLoudness(bool on)
{
    m_parts.settings.setLoudness(on);
}

void OperatorActions::setNoDuplicates(bool on)
{
    m_parts.settings.setNoDuplicates(on);
}

int OperatorActions::queueLimitMaximum(QueueLimit limit)
{
    // As sys.ini allows.
    switch (limit) {
    case QueueLimit::WaitingPerUser:
        return QueueRuleSettings::kMaxWaitingPerUser;
    case QueueLimit::ReplayCooldownMinutes:
        return QueueRuleSettings::kMaxReplayCooldownMinutes;
    case QueueLimit::MaxSongMinutes:
        // MaxSongMinutes, and any value outside the enum, falls through to the return below.
        break;
    }
    return QueueRuleSettings::kMaxSongMinutes;
}

void OperatorActions::setQueueLimit(QueueLimit limit, int value)
{
    // Out-of-range values are clamped, not refused: -5 becomes 0, and anything above the maximum
    // becomes the maximum.
    value = std::clamp(value, 0, queueLimitMaximum(limit));
    switch (limit) {
    case QueueLimit::WaitingPerUser:
        m_parts.settings.setMaxWaitingPerUser(value);
        return;
    case QueueLimit::ReplayCooldownMinutes:
        m_parts.settings.setReplayCooldownMinutes(value);
        return;
    case QueueLimit::MaxSongMinutes:
        m_parts.settings.setMaxSongMinutes(value);
        return;
    }
}

Result OperatorActions::setQueueLimit(QueueLimit limit, const QString& value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    // Unlike the int overload, the text form refuses out-of-range numbers, and its message quotes
    // this limit's own maximum.
    if (!ok || n < 0 || n > queueLimitMaximum(limit))
        return refused(QStringLiteral("需要 0 到 %1 之间的整数（0 为关闭）").arg(queueLimitMaximum(limit)));
    setQueueLimit(limit, n);
    return done(QString::number(n));
}

Result OperatorActions::selectVoice(int index)
{
    // An index for which serverVoiceAt gives nothing is refused with the range message.
    if (!serverVoiceAt(index))
        return refused(badVoice());
    m_parts.settings.setVoiceIndex(index);
    // Read back after the index is stored, so the subject is the code the new index gives.
    return done(m_parts.settings.VoiceCode());
}

Result OperatorActions::selectVoice(const QString& index)
{
    bool ok = false;
    const int value = index.toInt(&ok);
    return ok ? selectVoice(value) : refused(badVoice());
}

Result OperatorActions::selectRadioChannel(int position)
{
    const auto& items = RadioChannels();
    if (position < 0 || position >= static_cast<int>(items.size()))
        return refused(badChannel());
    const RadioChannelItem& item = items[static_cast<size_t>(position)];
    // An item whose id text is empty is a group heading; its own text names it in the refusal.
    if (!*item.id)
        return refused(QStringLiteral("%1 是分组标题，不能选择").arg(QString::fromUtf8(item.text)));
    m_parts.radio.SelectChannel(position);
    return done(QString::fromUtf8(item.text));
}

Result OperatorActions::selectRadioChannel(const QString& position)
{
    bool ok = false;
    const int value = position.toInt(&ok);
    return ok ? selectRadioChannel(value) : refused(badChannel());
}

Result OperatorActions::onUser(UserAction action, int row)
{
    // The refusal shows row + 1, so the number matches the numbered list.
    if (row < 0 || row >= m_parts.users.size())
        return refused(noSuchUser(QString::number(row + 1)));
    // Read before acting, as a kick can remove the row.
    const QString nickname = m_parts.users.at(row).nickname;
    switch (action) {
    case UserAction::Kick:
        m_parts.room.kickUser(row);
        break;
    case UserAction::Ban:
        m_parts.room.banUser(row);
        break;
    case UserAction::Unban:
        m_parts.room.unbanUser(row);
        break;
    }
    return done(nickname);
}

Result OperatorActions::onUser(UserAction action, const QString& number)
{
    const int row = rowOf(number);
    // Checked here too, so the refusal repeats the number exactly as typed rather than row + 1.
    if (row < 0 || row >= m_parts.users.size())
        return refused(noSuchUser(number));
    return onUser(action, row);
}

Result OperatorActions::onSong(SongAction action, int row)
{
    if (row < 0 || row >= m_parts.queue.size())
        return refused(noSuchSong(QString::number(row + 1)));
    // The name is taken first because Delete removes the row; any action other than PlayNow
    // deletes it.
    const QString song = m_parts.queue.at(row).songName();
    if (action == SongAction::PlayNow)
        m_parts.scheduler.PlayNow(row);
    else
        m_parts.queue.remove(row);
    return done(song);
}

Result OperatorActions::onSong(SongAction action, const QString& number)
{
    const int row = rowOf(number);
    if (row < 0 || row >= m_parts.queue.size())
        return refused(noSuchSong(number));
    return onSong(action, row);
}

void OperatorActions::clearQueue()
{
    m_parts.queue.clear();
}

void OperatorActions::skipSong()
{
    m_parts.scheduler.SkipSong();
}

void OperatorActions::pauseSong()
{
    m_parts.scheduler.PauseSong();
}

void OperatorActions::resumeSong()
{
    m_parts.scheduler.ResumeSong();
}

Result OperatorActions::seek(int permille)
{
    // The position is in thousandths of the song: 500 seeks to the middle.
    if (permille < 0 || permille > 1000)
        return refused(badPermille());
    m_parts.scheduler.SeekSong(permille);
    return done(QString::number(permille));
}

Result OperatorActions::seek(const QString& permille)
{
    bool ok = false;
    const int value = permille.toInt(&ok);
    return ok ? seek(value) : refused(badPermille());
}

Result OperatorActions::speak(const QString& text)
{
    if (text.isEmpty())
        return refused(QStringLiteral("say 需要一段文字"));
    // Only while the voice switch is on, with the voice chosen.
    if (!m_parts.settings.voiceEnabled())
        return refused(QStringLiteral("语音未开启（voice on 开启）"));
    // Spoken with the voice code currently stored in the settings.
    m_parts.voice.speak(text, m_parts.settings.VoiceCode());
    return done(text);
}

} // namespace lirune::server
