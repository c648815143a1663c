#include "server/core/speech/second_signing.h"

#include <algorithm>
#include <vector>

#include "common/http.h"
#include "common/string_util.h"
#include "server/core/speech/speech_crypto.h"

namespace lirune::server {
namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray
// continuation byte, so that malformed text still advances).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::vector<std::string_view> utf8Characters(std::string_view text)
{
    std::vector<std::string_view> characters;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        characters.push_back(text.substr(i, length));
        i += length;
    }
    return characters;
}

char32_t codePoint(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return lead < 0x80 ? lead : 0xFFFD; // a stray byte of broken text
    char32_t value = lead & (0xFF >> (character.size() + 1));
    for (std::size_t i = 1; i < character.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    return value;
}

// The white space a script's trim removes: ASCII blanks and the Unicode
// spaces (no-break, ideographic, byte order mark and the like).
bool isWhiteSpace(std::string_view character)
{
    const char32_t c = codePoint(character);
    return c == 0x09 || c == 0x0B || c == 0x0C || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
           c == 0xFEFF;
}

} // namespace

std::string cleanSpeechText(std::string_view text)
{
    std::string cleaned;
    for (char c : text)
        if (c != '\r' && c != '\n')
            cleaned.push_back(c);
    replaceAll(cleaned, "[0.5秒]", "[p500]");
    replaceAll(cleaned, "[1秒]", "[p1000]");
    replaceAll(cleaned, "[2秒]", "[p2000]");

    const std::vector<std::string_view> characters = utf8Characters(cleaned);
    std::size_t first = 0;
    std::size_t end = characters.size();
    while (first < end && isWhiteSpace(characters[first]))
        ++first;
    while (end > first && isWhiteSpace(characters[end - 1]))
        --end;
    std::string trimmedText;
    for (std::size_t i = first; i < end; ++i)
        trimmedText += characters[i];
    return trimmedText;
}

std::string md5(std::string_view text)
{
    return md5Hex(cleanSpeechText(text));
}

std::string synthRequestDocument(std::string_view hash)
{
    return "{\"channel\": \"40000001\",\"synth_text_hash_code\":\"" + std::string(hash) + "\"}";
}

std::string secondServiceKey(std::string_view exchange)
{
    const std::optional<std::string> decoded = base64Decode(exchange);
    if (!decoded)
        return {};
    const std::vector<std::string_view> characters = utf8Characters(*decoded);
    if (characters.size() <= 32)
        return {};
    std::string key;
    for (std::size_t i = 16; i < characters.size() - 16; i += 2)
        key += characters[i];
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        return {};
    return key;
}

std::string getReq(std::string_view document, std::string_view exchange)
{
    const std::string key = secondServiceKey(exchange);
    const std::optional<std::string> cipher = key.empty() ? std::nullopt : aesEcbEncrypt(key, document);
    return cipher ? Base64Encode(*cipher) : std::string();
}

std::string getSign(std::string_view body, std::string_view exchange)
{
    const std::string key = secondServiceKey(exchange);
    const std::optional<std::string> cipher = key.empty() ? std::nullopt : base64Decode(body);
    const std::optional<std::string> plain = cipher ? aesEcbDecrypt(key, *cipher) : std::nullopt;
    return plain ? *plain : std::string();
}

} // namespace lirune::server
