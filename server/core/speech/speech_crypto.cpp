#include "server/core/speech/speech_crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace lirune::server {
namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const EVP_CIPHER* aesEcbFor(std::size_t keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_ecb();
    case 24:
        return EVP_aes_192_ecb();
    case 32:
        return EVP_aes_256_ecb();
    default:
        return nullptr;
    }
}

std::optional<std::string> aesEcb(std::string_view key, std::string_view input, bool encrypt)
{
    const EVP_CIPHER* cipher = aesEcbFor(key.size());
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!cipher || !context)
        return std::nullopt;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, keyBytes, nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    std::string out(input.size() + 16, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), outBytes, &written, reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), outBytes + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

} // namespace

std::string md5Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

std::optional<std::string> aesEcbEncrypt(std::string_view key, std::string_view plain)
{
    return aesEcb(key, plain, true);
}

std::optional<std::string> aesEcbDecrypt(std::string_view key, std::string_view cipher)
{
    if (cipher.empty() || cipher.size() % 16 != 0)
        return std::nullopt;
    return aesEcb(key, cipher, false);
}

std::optional<std::string> base64Decode(std::string_view text)
{
    std::string compact;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            compact.push_back(c);
    if (compact.size() % 4 != 0)
        return std::nullopt;
    if (compact.empty())
        return std::string();
    std::string out(compact.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (compact.ends_with("=="))
        padding = 2;
    else if (compact.ends_with("="))
        padding = 1;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

} // namespace lirune::server
