#pragma once
// The few cryptographic primitives the second speech service's signing needs,
// over OpenSSL: MD5, AES in ECB mode with PKCS#7 padding, Base64 decoding.
#include <optional>
#include <string>
#include <string_view>

namespace lirune::server {

// Lowercase hexadecimal MD5 (RFC 1321) of `bytes`.
std::string md5Hex(std::string_view bytes);

// AES-ECB with PKCS#7 padding; the key is 16, 24 or 32 bytes. Nothing for any
// other key length, and on decryption for a ciphertext that is not whole
// blocks or whose padding is wrong.
std::optional<std::string> aesEcbEncrypt(std::string_view key, std::string_view plain);
std::optional<std::string> aesEcbDecrypt(std::string_view key, std::string_view cipher);

// Standard padded Base64; line breaks and spaces are skipped. Nothing for a
// text that is not Base64.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace lirune::server
