#include "server/core/operator_actions.h"

#include "common/tables/voice_table.h"

#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "server/core/server_core.h"

namespace lirune::server {

namespace {

using Result = OperatorActions::Result;

Result refused(const QString& error)
{
    return {error, {}};
}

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
    return ok && n >= 1 ? n - 1 : -1;
}

} // namespace

bool OperatorActions::startServer()
{
    return m_core->StartServer();
}

void OperatorActions::stopServer()
{
    m_core->StopServer();
}

void OperatorActions::exitServer()
{
    m_core->ExitServer();
}

void OperatorActions::setIntervalText(const QString& text)
{
    m_core->setIntervalText(text);
}

void OperatorActions::setGroupName(const QString& name)
{
    m_core->setGroupName(name);
}

Result OperatorActions::setIntervalSeconds(const QString& seconds)
{
    bool ok = false;
    const int value = seconds.toInt(&ok);
    if (!ok || value < 0)
        return refused(QStringLiteral("interval 需要一个不小于 0 的整数（秒）"));
    const QString text = QString::number(value);
    m_core->setIntervalText(text);
    return done(text);
}

Result OperatorActions::renameGroup(const QString& name)
{
    if (name.isEmpty())
        return refused(QStringLiteral("group 需要一个群名"));
    m_core->setGroupName(name);
    return done(name);
}

void OperatorActions::setAllowSkip(bool on)
{
    m_core->setAllowSkip(on);
}

void OperatorActions::setRandomPlay(bool on)
{
    m_core->setRandomPlay(on);
}

void OperatorActions::setVoiceEnabled(bool on)
{
    m_core->setVoiceEnabled(on);
}

void OperatorActions::setFairQueue(bool on)
{
    m_core->setFairQueue(on);
}

void OperatorActions::setVoteSkip(bool on)
{
    m_core->setVoteSkip(on);
}

Result OperatorActions::selectVoice(int index)
{
    if (!serverVoiceAt(index))
        return refused(badVoice());
    m_core->setVoiceIndex(index);
    return done(m_core->VoiceCode());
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
    if (!*item.id)
        return refused(QStringLiteral("%1 是分组标题，不能选择").arg(QString::fromUtf8(item.text)));
    m_core->selectRadioChannel(position);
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
    if (row < 0 || row >= m_core->users()->size())
        return refused(noSuchUser(QString::number(row + 1)));
    const QString nickname = m_core->users()->at(row).nickname;
    switch (action) {
    case UserAction::Kick:
        m_core->kickUser(row);
        break;
    case UserAction::Ban:
        m_core->banUser(row);
        break;
    case UserAction::Unban:
        m_core->unbanUser(row);
        break;
    }
    return done(nickname);
}

Result OperatorActions::onUser(UserAction action, const QString& number)
{
    const int row = rowOf(number);
    if (row < 0 || row >= m_core->users()->size())
        return refused(noSuchUser(number));
    return onUser(action, row);
}

Result OperatorActions::onSong(SongAction action, int row)
{
    if (row < 0 || row >= m_core->queue()->size())
        return refused(noSuchSong(QString::number(row + 1)));
    const QString song = m_core->queue()->at(row).songName();
    if (action == SongAction::PlayNow)
        m_core->scheduler()->PlayNow(row);
    else
        m_core->scheduler()->DeleteSelected(row);
    return done(song);
}

Result OperatorActions::onSong(SongAction action, const QString& number)
{
    const int row = rowOf(number);
    if (row < 0 || row >= m_core->queue()->size())
        return refused(noSuchSong(number));
    return onSong(action, row);
}

void OperatorActions::clearQueue()
{
    m_core->scheduler()->ClearQueue();
}

void OperatorActions::skipSong()
{
    m_core->scheduler()->SkipSong();
}

void OperatorActions::pauseSong()
{
    m_core->scheduler()->PauseSong();
}

void OperatorActions::resumeSong()
{
    m_core->scheduler()->ResumeSong();
}

Result OperatorActions::seek(int permille)
{
    if (permille < 0 || permille > 1000)
        return refused(badPermille());
    m_core->scheduler()->SeekSong(permille);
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
    if (!m_core->speakOperatorText(text))
        return refused(QStringLiteral("语音未开启（voice on 开启）"));
    return done(text);
}

} // namespace lirune::server
