/*
 * Builds a file name in three passes: it swaps refused code points for "_", then fixes leading
 * dots, trailing spaces and dots, and reserved device names, and finally trims whole characters
 * from the end until name plus suffix fit the byte budget.
 */
#include "safe_file_name.h"

#include <QRegularExpression>

namespace lirune::client {

namespace {

bool refused(char32_t c)
{
    // Refuses C0 controls, DEL, C1 controls (0x80 to 0x9F) and the nine characters Windows
    // forbids; every other code point passes unchanged.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || QStringView(u"<>:\"/\\|?*").contains(QChar(c));
}

bool reservedOnWindows(const QString& name)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot is tested, after trimming, so "nul.txt" and "Com3 .x"
    // both count as reserved.
    return reserved.match(name.section(QLatin1Char('.'), 0, 0).trimmed()).hasMatch();
}

} // namespace

QString SafeFileName(const QString& base, const QString& suffix, int maxBytes)
{
    QString name;
    for (char32_t c : base.toUcs4())
        name += refused(c) ? QStringLiteral("_") : QString::fromUcs4(&c, 1);
    for (int i = 0; i < name.size() && name[i] == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    for (int i = int(name.size()) - 1; i >= 0 && (name[i] == QLatin1Char(' ') || name[i] == QLatin1Char('.')); --i)
        name[i] = QLatin1Char('_');
    if (name.isEmpty() || reservedOnWindows(name))
        name.prepend(QLatin1Char('_'));

    // Cut whole characters until name and suffix fit.
    const int room = maxBytes - int(suffix.toUtf8().size());
    while (!name.isEmpty() && int(name.toUtf8().size()) > room) {
        const int last = int(name.size()) - 1;
        // A trailing low surrogate is chopped with the high surrogate before it, so no half
        // character is left.
        name.chop(name[last].isLowSurrogate() && last > 0 ? 2 : 1);
    }
    // A cut can leave a space or dot at the end again.
    while (!name.isEmpty() && (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.'))))
        name.chop(1);
    // Reached when the room leaves no space for any character, e.g. maxBytes 4 with suffix ".mp3",
    // giving "_.mp3".
    if (name.isEmpty())
        name = QStringLiteral("_");
    return name + suffix;
}

} // namespace lirune::client
