// The second speech service's signing against fixed vectors. The expected
// values were computed outside this code: MD5 and Base64 with python3's
// hashlib and base64, AES-ECB/PKCS#7 with the openssl command-line tool
// ("openssl enc -aes-128-ecb -K <key hex> -base64 -A").
#include <gtest/gtest.h>

#include "server/core/speech/second_signing.h"
#include "server/core/speech/speech_crypto.h"

namespace lirune::server {
namespace {

// Base64 of "0123456789ABCDEF" + "Lirune-Key-2024!" interleaved with
// "abcdefghijklmnop" + "FEDCBA9876543210": key "Lirune-Key-2024!".
constexpr const char* ExchangeAscii =
    "MDEyMzQ1Njc4OUFCQ0RFRkxhaWJyY3VkbmVlZi1nS2hlaXlqLWsybDBtMm40byFwRkVEQ0JBOTg3NjU0MzIxMA==";
// Base64 of 16 Chinese characters + "SecondServiceK16" interleaved with 16
// Chinese characters + 16 Chinese characters (64 characters, 160 bytes): key
// "SecondServiceK16".
constexpr const char* ExchangeChinese =
    "5YmN57yA5YmN57yA5YmN57yA5YmN57yA5YmN57yA5YmN57yA5YmN57yA5YmN57yAU+mbtmXkuIBj5LqMb+S4iW7lm5tk5LqUU+WFrWXkuINy5YWr"
    "duS5nWnljYFj55m+ZeWNg0vkuIcx5Lq/NuWFhuWwvumDqOWwvumDqOWwvumDqOWwvumDqOWwvumDqOWwvumDqOWwvumDqOWwvumDqA==";
// 16 + "0123456789abcdefghijklmnopqrstuv" interleaved + 16: a 32-byte key.
constexpr const char* ExchangeLongKey = "cHBwcHBwcHBwcHBwcHBwcDBBMUIyQzNENEU1RjZHN0g4STlKYUtiTGNNZE5lT2ZQZ1FoUmlTalRrVW"
                                        "xWbVduWG9ZcFpxIXJAcyN0JHUldl5xcXFxcXFx"
                                        "cXFxcXFxcXFx";
// 16 + 15 key characters interleaved + 16: a 15-byte key, which AES cannot use.
constexpr const char* ExchangeShortKey =
    "YWFhYWFhYWFhYWFhYWFhYWt4a3hreGt4a3hreGt4a3hreGt4a3hreGt4a3hreGJiYmJiYmJiYmJiYmJiYmI=";

constexpr const char* AnnouncementDocument =
    "{\"channel\": \"40000001\",\"synth_text_hash_code\":\"e7e6d405008477eeb89608da4dc28246\"}";

TEST(SpeechSigning, HashOfTheCleanedText)
{
    struct Case {
        const char* text;
        const char* cleaned;
        const char* hash;
    };
    const Case cases[] = {
        {"即将播放的歌曲来自系统随机点播的晴天", "即将播放的歌曲来自系统随机点播的晴天",
         "e7e6d405008477eeb89608da4dc28246"},
        {"  你好[0.5秒]世界\r\n[1秒]再见[2秒] \n", "你好[p500]世界[p1000]再见[p2000]",
         "e3c8cbe07de28dacadfa1ec8abfbb2fd"},
        {"a\r\nb", "ab", "187ef4436122d1cc2f40dc2b92f0eba0"}, // line breaks inside go, no space instead
        {"\t\xE3\x80\x80晴天\xC2\xA0\r\n", "晴天", "cbbe546304037478ce0c36437d036711"}, // Unicode spaces at the ends
        {" 晴天\r\n", "晴天", "cbbe546304037478ce0c36437d036711"},
        {"小猪猪想对可爱的小哥哥说，今天你真帅！", "小猪猪想对可爱的小哥哥说，今天你真帅！",
         "3607fbff95c3e1b544695d8352267802"},
        {" \r\n ", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"", "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cleanSpeechText(c.text), c.cleaned);
        EXPECT_EQ(md5(c.text), c.hash);
    }
    // Spaces inside the text are kept.
    EXPECT_EQ(cleanSpeechText(" a b "), "a b");
}

TEST(SpeechSigning, RequestDocumentHas81Characters)
{
    const std::string document = synthRequestDocument(md5("即将播放的歌曲来自系统随机点播的晴天"));
    EXPECT_EQ(document, AnnouncementDocument);
    EXPECT_EQ(document.size(), 81u);
}

TEST(SpeechSigning, KeyFromTheExchangeValue)
{
    struct Case {
        const char* name;
        const char* exchange;
        const char* key;
    };
    const Case cases[] = {
        {"ascii", ExchangeAscii, "Lirune-Key-2024!"},
        {"characters, not bytes", ExchangeChinese, "SecondServiceK16"},
        {"32-byte key", ExchangeLongKey, "0123456789abcdefghijklmnopqrstuv"},
        {"15-byte key", ExchangeShortKey, ""},
        {"not base64", "****", ""},
        {"too short", "MDEyMzQ1Njc4OUFCQ0RFRg==", ""}, // "0123456789ABCDEF"
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(secondServiceKey(c.exchange), c.key);
    }
    // The service may end its answer with a line break.
    EXPECT_EQ(secondServiceKey(std::string(ExchangeAscii) + "\r\n"), "Lirune-Key-2024!");
}

TEST(SpeechSigning, RequestEncryptedUnderTheKey)
{
    struct Case {
        const char* name;
        const char* exchange;
        const char* req;
    };
    const Case cases[] = {
        {"aes-128 ascii key", ExchangeAscii,
         "CvEFAOlBxkvtXBlHegUzm4aQrn6XzSDbCsvuPDW3XvETih7AbWOvxRMAbbp46qE5CBVPAayrJ7OB4uOJfn+"
         "Hi6J4KW4C9xCx53kN9TPRE4N5cqdU"
         "R+uz0TkNA+YVBZsZ"},
        {"aes-128 key from Chinese text", ExchangeChinese,
         "1XNcD/IW53T/"
         "3kyn0AOY1o5eKBwDch6eTnRvpCav7dIkXYZOJwzJfiNvrBHjT9pUBY33DH3RbcUwR6667PmIuLAmC9KyWPSwlxFw3yXvLQaQH/TS"
         "3kfKQlmSELkjxjab"},
        {"aes-256", ExchangeLongKey,
         "brtNBXuLTq0ltB/7Ef7/PrO2BCZJtU4VG73VYbEeoDLPn1Ts3YFlofgVo12dn7KwF/h2cjk/3U34QZtQYD1WO5XBSfctxATyY/"
         "GOufJqLDC+9jnz"
         "x8yh2bQocBgj88TB"},
        {"no key", ExchangeShortKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string req = getReq(AnnouncementDocument, c.exchange);
        EXPECT_EQ(req, c.req);
        if (*c.req) {
            EXPECT_EQ(req.size(), 128u); // 96 encrypted bytes
        }
    }
}

TEST(SpeechSigning, SignAnswerDecrypted)
{
    // {"code":0,"time_stamp":"1718000000123","sign_text":"9b3c1f0a7e5d2c4b8a6f0e1d2c3b4a59"} under the key of
    // ExchangeAscii.
    const std::string body =
        "oVeSz4ihuLpRYFL7+7fq28gSxnyFanzlwOBYD49f3CvP8I/1mXG98+E3RRG5s6LBlBvetkaGe/5qg6RHYLyLoCByWgMr"
        "pvdtcdGpckNTARTzpgNehPWs8kNDVequa5sP";
    EXPECT_EQ(getSign(body, ExchangeAscii),
              "{\"code\":0,\"time_stamp\":\"1718000000123\",\"sign_text\":\"9b3c1f0a7e5d2c4b8a6f0e1d2c3b4a59\"}");

    // The wrong key fails the padding check (openssl reports "bad decrypt" too).
    EXPECT_EQ(getSign(body, ExchangeChinese), "");
    EXPECT_EQ(getSign(body, ExchangeShortKey), "");
    EXPECT_EQ(getSign("not base64!", ExchangeAscii), "");
    EXPECT_EQ(getSign(body.substr(0, 20), ExchangeAscii), ""); // not whole blocks
    EXPECT_EQ(getSign("", ExchangeAscii), "");
}

TEST(SpeechCrypto, Base64Decoding)
{
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"Zm9v\r\nYmFy", std::string("foobar")},
        {"AAE=", std::string("\0\1", 2)},
        {"Zm9", std::nullopt},
        {"Zm9v*A==", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
}

TEST(SpeechCrypto, AesRoundTripAndKeyLengths)
{
    const std::string key16 = "Lirune-Key-2024!";
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 81u}) {
        const std::string plain(length, 'x');
        const std::optional<std::string> cipher = aesEcbEncrypt(key16, plain);
        ASSERT_TRUE(cipher);
        EXPECT_EQ(cipher->size(), (length / 16 + 1) * 16); // PKCS#7 always adds a block's worth at most
        EXPECT_EQ(aesEcbDecrypt(key16, *cipher), plain);
    }
    EXPECT_FALSE(aesEcbEncrypt("short", "x"));
    EXPECT_FALSE(aesEcbDecrypt(key16, ""));
    EXPECT_EQ(md5Hex("ab"), "187ef4436122d1cc2f40dc2b92f0eba0");
}

} // namespace
} // namespace lirune::server
