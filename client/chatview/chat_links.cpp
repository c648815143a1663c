#include "chat_links.h"

#include <QRegularExpression>
#include <QUrl>

namespace lirune::client {

QList<TextLink> WebLinks(const QString& text)
{
    // An address runs to the first space, quote or angle bracket, or to the
    // Chinese text or full-width punctuation written right after it.
    static const QRegularExpression address(
        QStringLiteral("https?://[^\\s<>\"'\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF01}-\\x{FF0F}"
                       "\\x{FF1A}-\\x{FF20}]+"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TextLink> links;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString url = m.captured();
        // A sentence's own full stop or comma after an address is not part of it.
        while (!url.isEmpty() && QStringLiteral(".,;:!?)]}").contains(url.back()))
            url.chop(1);
        if (IsWebLink(QUrl(url)))
            links.push_back({int(m.capturedStart()), int(url.size()), url});
    }
    return links;
}

bool IsWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace lirune::client
