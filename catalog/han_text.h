#pragma once
// Chinese names as people type them: traditional characters folded to their
// simplified forms, and the pinyin of a name (ICU transforms, cached per
// character).
#include <string>
#include <string_view>
#include <vector>

namespace lirune::catalog {

// CJK ideographs (the Han script).
bool isHanCharacter(char32_t c);

// The simplified form of a traditional character; every other character,
// and a character whose simplified form is not one character, as it is.
char32_t simplifiedChar(char32_t c);

// The toneless readings of a (simplified) Han character in lower case, the
// one ICU gives first; a reading with ü also written with u and with v, as
// keyboards type it. Empty for other characters.
const std::vector<std::string>& pinyinReadings(char32_t c);

// The pinyin search forms of a name, separated by spaces: from the start of
// each run of the name (runs as the index cuts them) that has Chinese
// characters in it or after it, the syllables joined ("晴天娃娃" gives
// "qingtianwawa") and their initials taken character by character ("qtww").
// Latin words in the name count as one syllable each. Empty for a name
// without Chinese characters and for Japanese and Korean names.
std::string pinyinForms(std::string_view name);

// The version of the transforms, stored with the index: the index is rebuilt
// when it changes.
std::string hanTextVersion();

} // namespace lirune::catalog
