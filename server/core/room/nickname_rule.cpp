#include "server/core/room/nickname_rule.h"

#include "protocol/commands.h"
#include "protocol/gbk.h"

#include <QList>

namespace lirune::server {

QString anonymousNickname()
{
    return QStringLiteral("神秘人");
}

QString nicknameProblem(const QString& nick, const std::function<bool(const QString&)>& taken, int maxChars)
{
    if (nick.isEmpty())
        return QStringLiteral("昵称不能为空！");
    // Counted as the user sees them: an emoji or a Han character beyond the
    // basic plane is one character, not two UTF-16 units.
    if (nick.toUcs4().size() > maxChars)
        return QStringLiteral("昵称不能超过 %1 个字").arg(maxChars);
    // Characters the room's lists and fields are built with would break
    // every message the name is part of.
    for (const QString& bad : {QStringLiteral("|"), QStringLiteral("（"), QStringLiteral("）"),
                               QStringLiteral("g【*】c"), QStringLiteral("【*】")})
        if (nick.contains(bad))
            return QStringLiteral("昵称不能包含“%1”").arg(bad);
    for (QChar c : nick)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("昵称不能包含控制字符");
    // The room speaks GBK: a name it cannot hold would reach it as "?".
    if (QString::fromStdString(gbkToUtf8(utf8ToGbk(nick.toStdString()))) != nick)
        return QStringLiteral("昵称含有无法显示的字符");
    // Names the room itself speaks under: the anonymous sender, the radio,
    // and the room's own vote.
    if (nick == anonymousNickname() || nick == QString::fromUtf8(cmd::utf8::kRandomSongWord) ||
        nick == QStringLiteral("大家投票"))
        return QStringLiteral("这个昵称不能使用");
    if (taken && taken(nick))
        return QStringLiteral("这个昵称已经有人在用了");
    return {};
}

} // namespace lirune::server
