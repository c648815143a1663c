#pragma once
// The web addresses in a chat text. Only http and https addresses are links:
// a click must never start a program, open a file or run a script, whatever
// someone typed ("file:", "javascript:", "www." without a scheme are text).
#include <QList>
#include <QString>

class QUrl;

namespace lirune::client {

struct TextLink {
    int start = 0;  // in the text given
    int length = 0;
    QString url;
};

QList<TextLink> WebLinks(const QString& text);
// Whether a click may open `url`: an http or https address with a host.
bool IsWebLink(const QUrl& url);

} // namespace lirune::client
