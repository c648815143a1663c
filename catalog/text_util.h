#pragma once
// Small text helpers of the catalogue: UTF-8 checks, decoding of side files,
// script detection and stable hashing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirune::catalog {

bool isValidUtf8(std::string_view s);

// Invalid bytes become U+FFFD, so the text can be indexed and written as JSON.
std::string sanitizeUtf8(std::string_view s);

// Decodes one code point at `pos` and advances it; an invalid byte is returned
// as itself (0x80..0xFF) and skipped alone.
char32_t nextCodePoint(std::string_view s, size_t& pos);

// A lyric or text file as UTF-8: a UTF-8 or UTF-16 byte order mark decides,
// else valid UTF-8 stays, else the bytes are taken as GBK. Line ends become LF.
std::string decodeTextFile(std::string_view bytes);

std::string trim(std::string_view s);

std::string asciiLower(std::string_view s);

// Artist tag values split on "/", ";" and "、", trimmed, empty and repeated
// names dropped.
std::vector<std::string> splitArtists(const std::vector<std::string>& tagValues);

enum ScriptFlag : unsigned { ScriptHan = 1, ScriptKana = 2, ScriptHangul = 4, ScriptLatin = 8 };
unsigned scriptsOf(std::string_view s);

// FNV-1a: stable across runs and machines (std::hash is not).
uint64_t stableHash(std::string_view s, uint64_t seed = 0);

// A request id: plain decimal digits, at most 18 of them, nothing else.
std::optional<int64_t> parseId(std::string_view s);

bool containsAny(std::string_view haystackLower, const std::vector<std::string_view>& needles);

} // namespace lirune::catalog
