#pragma once
// A file name valid on Linux and Windows made from song texts: characters
// that either system refuses (<>:"/\|?* and control characters) become "_",
// as do leading dots and trailing spaces and dots; a name that Windows
// reserves (CON, NUL, COM1, ...) gets a leading "_"; the result is at most
// `maxBytes` bytes of UTF-8, cut on a character boundary, suffix included.
#include <QString>

namespace lirune::client {

QString SafeFileName(const QString& base, const QString& suffix, int maxBytes = 200);

} // namespace lirune::client
