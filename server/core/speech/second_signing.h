#pragma once
// The signing steps of the second speech service. The service hands out an
// exchange value X (Base64); the AES key K is cut out of it, the request
// document naming the text's hash is encrypted under K, and the service's sign
// answer is decrypted under K again.
#include <string>
#include <string_view>

namespace lirune::server {

// The text as it is hashed: CR and LF removed, the pause marks "[0.5秒]",
// "[1秒]" and "[2秒]" written "[p500]", "[p1000]" and "[p2000]", white space
// removed at both ends.
std::string cleanSpeechText(std::string_view text);

// Lowercase hexadecimal MD5 of the cleaned text's UTF-8 bytes.
std::string md5(std::string_view text);

// {"channel": "40000001","synth_text_hash_code":"<hash>"}; 81 characters for
// an MD5 hash.
std::string synthRequestDocument(std::string_view hash);

// K from X: X decoded from Base64 and read as UTF-8, its first and last 16
// characters dropped, and every other character of the rest (the first, the
// third, ...) kept. Empty when X is not Base64 or the key is not 16, 24 or 32
// bytes long.
std::string secondServiceKey(std::string_view exchange);

// The document encrypted with AES-ECB/PKCS#7 under the key of `exchange`, in
// Base64; empty when there is no key.
std::string getReq(std::string_view document, std::string_view exchange);

// The Base64 sign body decrypted under the key of `exchange`; empty when it
// cannot be decrypted.
std::string getSign(std::string_view body, std::string_view exchange);

} // namespace lirune::server
