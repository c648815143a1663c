#pragma once
// The 28 built-in emoticons every client holds; only their numbers travel.
// Painted here rather than shipped as files.
#include <QImage>

namespace lirune {

inline constexpr int kEmoticonSize = 32;

// Emoticon `n` (1 to 28) as a 32 x 32 picture; a null image for other numbers.
QImage BuiltinEmoticon(int n);

} // namespace lirune
