/*
 * Checks the message codec from both ends. EncodeMessage packs a command and payload into a block
 * made of a four-byte magic, a little-endian plain length and a zlib stream. DecodeMessage must
 * give back both byte for byte, or an empty message for any damaged or inconsistent block. packRaw
 * builds blocks by hand, so the decoder also sees plain forms the encoder never makes. Later tests
 * hold SplitFields, FieldBounds and JoinFields to a reading rule that steps over both bytes of
 * each double-byte character, tie the command words to their GBK bytes, and compare the wire
 * converters with the system's CP936 table.
 */
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>
#include <vector>
#include <zlib.h>

#include "commands.h"
#include "gbk.h"
#include "message.h"
#include "message_table.h"

using namespace lirune;

namespace {

// Shorthand used throughout: test text is written as UTF-8 literals and turned into wire bytes
// here, so expected payloads match what the protocol carries.
std::string gbk(std::string_view utf8)
{
    return utf8ToGbk(utf8);
}

// Held as a std::string so payloads can be joined with operator+.
const std::string S(FieldSeparator);

// A block around any plain form, packed by zlib's one-shot API.
PackedBlock packRaw(const std::string& plain)
{
    // compressBound gives the worst case for this input, so compress2 cannot run out of room; it
    // then overwrites len with the bytes it actually wrote.
    uLongf len = compressBound(plain.size());
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 6);
    // Cut to the real compressed size so the buffer's unused zero tail does not become part of the
    // stream.
    z.resize(len);
    // Same magic that EncodeMessage writes, so only the plain form differs from a real block.
    std::string b("\x0D\x0F\x3E\x03", 4);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>(plain.size() >> (8 * i)));
    return b + z;
}

} // namespace

// Every case is encoded, its header is checked by hand, and then it is decoded, so both directions
// are tested against the same bytes.
TEST(Codec, RoundTripsKeepCommandAndPayloadByteForByte)
{
    struct Case {
        const char* name;
        std::string command;
        std::string payload;
    } cases[] = {
        {"emoticon 1", proto::commandWord(proto::Command::SendEmoticon, 1), gbk("http://x/a.png") + S + gbk("小明")},
        {"zero-byte payload", std::string(cmd::kUnload), std::string(cmd::kEmptyPayload)},
        {"empty payload", std::string(cmd::kOnlineCount), ""},
        {"command separator inside payload", std::string(cmd::kSendText),
         "a" + std::string(CommandSeparator) + "b" + std::string(CommandSeparator)},
        {"all byte values", std::string(cmd::kSendPicture),
         [] {
             // i * 7 runs through all 256 byte values in each round of 256, because 7 is odd; 40
             // rounds give 10240 bytes that include every value, NUL among them.
             std::string s;
             for (int i = 0; i < 256 * 40; ++i)
                 s.push_back(static_cast<char>(i * 7));
             return s;
         }()},
        {"100 KB", std::string(cmd::kSendPicture), std::string(100 * 1024, 'Q')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE above tags any failure with the case name, because the loop body is the
        // same for every case.
        const PackedBlock block = EncodeMessage(c.command, c.payload);
        ASSERT_GE(block.size(), 8u);
        EXPECT_EQ(block.substr(0, 4), std::string("\x0D\x0F\x3E\x03", 4));
        // Rebuilds the declared length from bytes 4 to 7, low byte first: 0x10 0x27 0x00 0x00
        // reads as 10000.
        const uint32_t declared = static_cast<uint8_t>(block[4]) | static_cast<uint8_t>(block[5]) << 8 |
                                  static_cast<uint8_t>(block[6]) << 16 | static_cast<uint8_t>(block[7]) << 24;
        // The declared length is the plain size: the command, six bytes more, then the payload.
        EXPECT_EQ(declared, c.command.size() + 6 + c.payload.size());
        EXPECT_EQ(static_cast<uint8_t>(block[8]), 0x78); // zlib header, 32K window
        const Message m = DecodeMessage(block);
        EXPECT_EQ(m.command, c.command);
        EXPECT_EQ(m.payload, c.payload);
    }
}

// Whatever is wrong with a block, decoding must give an empty command and an empty payload and
// must not throw.
TEST(Codec, DamagedBlocksDecodeEmpty)
{
    // A payload long enough that byte 12 falls inside the deflate data, after the two-byte zlib
    // header that starts at byte 8.
    const PackedBlock good = EncodeMessage(cmd::kSendText, gbk("一段聊天内容，足够长以便压缩") + S + "abc");
    // Copies the good block and changes one byte, so each case differs from a valid block in one
    // place.
    auto withByte = [&](size_t at, char v) {
        PackedBlock b = good;
        b[at] = v;
        return b;
    };
    // Rewrites only the declared length in bytes 4 to 7 and leaves the stream intact, so the check
    // of the length against the inflated size is tested alone.
    auto withLength = [&](uint32_t len) {
        PackedBlock b = good;
        for (int i = 0; i < 4; ++i)
            b[4 + i] = static_cast<char>(len >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        PackedBlock block;
        // Most cases use the default size cap; the "declares more than the limit" case passes 16
        // to refuse a block that is otherwise good.
        size_t limit = kDefaultMaxMessageSize;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", good.substr(0, 7)},
        {"header only", good.substr(0, 8)},
        {"wrong magic", withByte(0, 0x0E)},
        {"damaged zlib header", withByte(8, 0x00)},
        {"damaged deflate data", withByte(12, static_cast<char>(good[12] ^ 0x55))},
        {"damaged checksum", withByte(good.size() - 1, static_cast<char>(good.back() ^ 1))},
        {"truncated stream", good.substr(0, good.size() - 6)},
        {"declares more than it inflates to", withLength(static_cast<uint32_t>(good.size() + 500))},
        {"declares less than it inflates to", withLength(10)},
        {"declares zero", withLength(0)},
        {"declares more than the limit", good, 16},
        {"declares 4 GiB", withLength(0xFFFFFFFFu)},
        {"no command separator", packRaw("abc")},
        {"command separator first", packRaw(std::string(CommandSeparator) + "payload")},
    };
    // The checksum case flips the last byte, which belongs to zlib's Adler-32 trailer; the
    // truncated case drops six bytes, so the trailer and some of the data are gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = DecodeMessage(c.block, c.limit);
        EXPECT_TRUE(m.command.empty());
        EXPECT_TRUE(m.payload.empty());
    }
}

TEST(Codec, TheMostCompressibleMessageStillDecodes)
{
    // A block far smaller than what it declares is refused unread, unless
    // deflate could really have packed it that tightly.
    const std::string payload(kDefaultMaxMessageSize - 64, '\0');
    const PackedBlock block = EncodeMessage(cmd::kSendText, payload);
    // Shows the case really reaches the extreme: the block is under a thousandth of the payload,
    // close to deflate's best ratio of about 1032 to 1.
    ASSERT_LT(block.size() * 1000, payload.size());
    const Message m = DecodeMessage(block);
    EXPECT_EQ(m.command, cmd::kSendText);
    EXPECT_EQ(m.payload, payload);
}

TEST(Codec, DecodesBlocksFromOtherZlibProducers)
{
    // The same chat message packed elsewhere: a stored (uncompressed) deflate
    // block, and level 9 with a 512-byte window.
    static const char storedBytes[] =
        "\x0D\x0F\x3E\x03\x38\x00\x00\x00\x78\x01\x01\x38\x00\xC7\xFF\xB7\xA2\xCB\xCD\xD0\xC5\xCF\xA2"
        "\x06\x06\x06\x06\x06\x06\x68\x74\x74\x70\x3A\x2F\x2F\x61\x2F\x31\x2E\x70\x6E\x67\x67\xA1\xBE"
        "\x2A\xA1\xBF\x63\xD0\xA1\xC3\xF7\x67\xA1\xBE\x2A\xA1\xBF\x63\xC4\xE3\xBA\xC3\x20\x68\x65\x6C"
        "\x6C\x6F\xD1\x95\x1A\x91";
    // sizeof minus one drops the literal's terminating NUL; strlen cannot be used because the
    // bytes contain zeros.
    const std::string stored(storedBytes, sizeof storedBytes - 1);
    static const char smallWindowBytes[] =
        "\x0D\x0F\x3E\x03\x38\x00\x00\x00\x18\xD3\xDB\xBE\xE8\xF4\xD9\x0B\x47\xCF\x2F\x62\x03\x83"
        "\x8C\x92\x92\x02\x2B\x7D\xFD\x44\x7D\x43\xBD\x82\xBC\xF4\xF4\x85\xFB\xB4\x16\xEE\x4F\xBE"
        "\xB0\xF0\xF0\x77\x28\xF3\xC8\xE3\x5D\x87\x15\x32\x52\x73\x72\xF2\x01\xD1\x95\x1A\x91";
    const std::string smallWindow(smallWindowBytes, sizeof smallWindowBytes - 1);
    // Both blocks must give the same command and the same three fields, whichever way the zlib
    // stream was produced.
    for (const std::string* block : {&stored, &smallWindow}) {
        const Message m = DecodeMessage(*block);
        EXPECT_EQ(m.command, cmd::kSendText);
        const auto fields = SplitFields(m.payload);
        // ASSERT rather than EXPECT, so the indexing below never reads past the end.
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], "http://a/1.png");
        EXPECT_EQ(gbkToUtf8(fields[1]), "小明");
        EXPECT_EQ(gbkToUtf8(fields[2]), "你好 hello");
    }
}

TEST(Codec, SplitFieldsFollowsTheReadingRule)
{
    // Each case lists the fields SplitFields must return, and the same list drives the FieldBounds
    // checks below.
    struct Case {
        const char* name;
        std::string payload;
        std::vector<std::string> fields;
    } cases[] = {
        {"empty text", "", {}},
        {"one field", "abc", {"abc"}},
        {"trailing separator adds nothing", "a" + S + "b" + S, {"a", "b"}},
        {"leading separator gives an empty first field", S + "b", {"", "b"}},
        {"empty middle field", "a" + S + S + "c", {"a", "", "c"}},
        {"only a separator", S, {""}},
        {"two separators", S + S, {"", ""}},
        {"Chinese fields", gbk("你好") + S + gbk("世界"), {gbk("你好"), gbk("世界")}},
        // Four-byte characters are two steps of two bytes.
        {"fields beyond GBK", gbk("안녕") + S + gbk("😀𠀀") + S + "g", {gbk("안녕"), gbk("😀𠀀"), "g"}},
        // 0x81 'g' is one GBK character, so the separator that seems to follow
        // the lead byte is not one.
        {"separator hidden in a double-byte character", "\x81" + S + "x", {"\x81" + S + "x"}},
        {"separator right after a double-byte character", "\x81\x40" + S + "x", {"\x81\x40", "x"}},
        // 0x80 is GBK's one-byte euro sign, not a lead byte.
        {"separator right after a euro sign", gbk("5€") + S + "x", {"5\x80", "x"}},
        {"request with empty ids reads as six fields",
         gbk("小明") + S + gbk("歌") + S + gbk("人") + S + S + S + S,
         {gbk("小明"), gbk("歌"), gbk("人"), "", "", ""}},
        {"the same without the trailing separator reads as five",
         gbk("小明") + S + gbk("歌") + S + gbk("人") + S + S + S,
         {gbk("小明"), gbk("歌"), gbk("人"), "", ""}},
        {"nickname containing the separator adds a field", "A" + S + "B" + S + "ip", {"A", "B", "ip"}},
        {"lone lead byte at the end", "ab\xB0", {"ab\xB0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitFields(c.payload), c.fields);
        // FieldBounds finds each field where the split puts it, and no more.
        std::size_t begin = 0;
        std::size_t end = 0;
        // FieldBounds reports field i as offsets into the payload; cutting there must give the
        // same bytes SplitFields returned.
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            ASSERT_TRUE(FieldBounds(c.payload, i, begin, end)) << i;
            EXPECT_EQ(c.payload.substr(begin, end - begin), c.fields[i]) << i;
        }
        // The index one past the last field must fail; with an empty list, index 0 must already
        // fail.
        EXPECT_FALSE(FieldBounds(c.payload, c.fields.size(), begin, end));
    }
}

// JoinFields writes a separator only between fields, so the inverse holds only while the last
// field is not empty: {"a", ""} joins to "a" plus S, which splits back as {"a"} alone.
TEST(Codec, JoinFieldsIsTheInverseOfSplitForNonEmptyLastField)
{
    EXPECT_EQ(JoinFields({"a", "", "c"}), "a" + S + S + "c");
    EXPECT_EQ(SplitFields(JoinFields({"a", "", "c"})), (std::vector<std::string>{"a", "", "c"}));
}

TEST(Commands, WordsAreTheGbkBytesOfTheirNames)
{
    // The separator is seven bytes: one each for g, * and c, and two for each bracket.
    EXPECT_EQ(std::string(FieldSeparator), gbk("g【*】c"));
    EXPECT_EQ(FieldSeparator.size(), 7u);
    EXPECT_EQ(cmd::kUserJoin, gbk("用户加入"));
    EXPECT_EQ(cmd::kRequestSong, gbk("点播歌曲"));
    EXPECT_EQ(cmd::kSongsRunningLow, gbk("歌曲剩余不足"));
    EXPECT_EQ(cmd::kSongsRunningLowText, gbk("当前点歌目录只剩3首，请点歌！"));
    // Emoticon words run from 1 to 28 for both prefixes, and emoticonNumber must read back the
    // number it was built from.
    for (int n = 1; n <= 28; ++n) {
        const std::string send = proto::commandWord(proto::Command::SendEmoticon, n);
        EXPECT_EQ(send, gbk("发送表情" + std::to_string(n)));
        EXPECT_EQ(proto::commandWord(proto::Command::ReceivedEmoticon, n), gbk("收到表情" + std::to_string(n)));
        EXPECT_EQ(cmd::emoticonNumber(send, cmd::kSendEmoticonPrefix), n);
    }
    // emoticonNumber returns 0 for a bare prefix, a number out of 1 to 28, a leading zero,
    // trailing characters, or the other prefix.
    for (const char* bad : {"发送表情", "发送表情0", "发送表情29", "发送表情01", "发送表情1a", "收到表情1"})
        EXPECT_EQ(cmd::emoticonNumber(gbk(bad), cmd::kSendEmoticonPrefix), 0) << bad;
}

TEST(Commands, Utf8TextsAreTheFixedTextsDecoded)
{
    const struct {
        std::string_view gbkBytes;
        std::string_view utf8;
    } pairs[] = {
        {cmd::kTrue, cmd::utf8::kTrue},
        {cmd::kFalse, cmd::utf8::kFalse},
        {cmd::kRandomSongWord, cmd::utf8::kRandomSongWord},
        {cmd::kNoSongPlaying, cmd::utf8::kNoSongPlaying},
        {cmd::kSongsRunningLowText, cmd::utf8::kSongsRunningLowText},
        {cmd::kOnlineUsersOpen, cmd::utf8::kOnlineUsersOpen},
        {cmd::kOnlineUsersClose, cmd::utf8::kOnlineUsersClose},
        {cmd::kSkipNoticeHead, cmd::utf8::kSkipNoticeHead},
        {cmd::kSkipNoticeTail, cmd::utf8::kSkipNoticeTail},
        {cmd::kRequestBanned, cmd::utf8::kRequestBanned},
        {cmd::kRequestNormal, cmd::utf8::kRequestNormal},
    };
    // Each GBK constant and its UTF-8 twin must turn into each other in both directions.
    for (const auto& p : pairs) {
        EXPECT_EQ(gbkToUtf8(p.gbkBytes), p.utf8);
        EXPECT_EQ(gbk(p.utf8), p.gbkBytes);
    }
}

// The wire's text is GB18030: GBK's bytes where GBK has the character, four
// bytes where it has not, so nothing but invalid input is lost.
TEST(Gbk, ConvertsBothWaysAndSurvivesBadInput)
{
    // Each case is checked both ways: UTF-8 to wire, then wire back to the same UTF-8.
    const struct {
        const char* name;
        std::string_view utf8;
        std::string_view wire;
    } cases[] = {
        {"Chinese", "点歌", "\xB5\xE3\xB8\xE8"},
        {"Japanese kana", "こんにちは", "\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF"},
        {"Latin letter GBK has", "é·", "\xA8\xA6\xA1\xA4"},
        {"euro keeps GBK's one byte", "a€b", "a\x80" "b"},
        {"Korean", "안녕", "\x83\x32\xE0\x37\x82\x38\xDA\x30"},
        {"emoji", "😀", "\x94\x39\xFC\x36"},
        {"Han beyond GBK (U+20000)", "𠀀", "\x95\x32\x82\x36"},
        {"mixed", "a안😀b点", "a\x83\x32\xE0\x37\x94\x39\xFC\x36" "b\xB5\xE3"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk(c.utf8), c.wire) << c.name;
        EXPECT_EQ(gbkToUtf8(c.wire), c.utf8) << c.name;
    }

    // Invalid UTF-8 becomes '?' in the wire text: each stray byte gives one, while a UTF-8-encoded
    // surrogate or a sequence cut short gives a single one for the whole sequence.
    const struct {
        const char* name;
        std::string_view utf8;
        std::string_view wire;
    } badUtf8[] = {
        {"stray bytes", "a\xFF\xFE" "b", "a??b"},
        {"a surrogate written as UTF-8", "a\xED\xA0\x80" "b", "a?b"},
        {"cut short at the end", "a\xE4\xB8", "a?"},
    };
    for (const auto& c : badUtf8)
        EXPECT_EQ(gbk(c.utf8), c.wire) << c.name;

    // Bad wire bytes decode to U+FFFD, written EF BF BD in UTF-8; a cut four-byte character gives
    // two of them.
    const struct {
        const char* name;
        std::string_view wire;
        std::string_view utf8;
    } badWire[] = {
        {"truncated two-byte character", "a\xB5", "a\xEF\xBF\xBD"},
        {"truncated four-byte character", "a\x95\x32\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"byte that starts nothing", "\xFF" "b", "\xEF\xBF\xBD" "b"},
        {"GB18030's own euro", "\xA2\xE3", "€"},
    };
    for (const auto& c : badWire)
        EXPECT_EQ(gbkToUtf8(c.wire), c.utf8) << c.name;

    // The length 5 keeps the embedded NUL in the string; textOf must stop at it and return "ab".
    EXPECT_EQ(textOf(std::string("ab\0cd", 5)), "ab");
}

// Files and peers that only know GBK must see no change: every character of
// code page 936 reads and writes as the very bytes the system's own GBK
// converter gives.
TEST(Gbk, EveryGbkCharacterKeepsItsBytes)
{
    // iconv_open returns (iconv_t)-1 when the system has no CP936 converter, and then the test
    // cannot run.
    iconv_t cp936 = iconv_open("UTF-8", "CP936");
    ASSERT_NE(cp936, reinterpret_cast<iconv_t>(-1));
    auto viaCp936 = [&](std::string bytes) -> std::optional<std::string> {
        // Sixteen bytes hold the UTF-8 for one or two input bytes with room to spare.
        char out[16];
        char* src = bytes.data();
        size_t srcLeft = bytes.size();
        char* dst = out;
        size_t dstLeft = sizeof out;
        // Calling iconv with null buffers resets its state, so one sequence cannot affect the
        // next.
        iconv(cp936, nullptr, nullptr, nullptr, nullptr);
        // Any error, or input left over, means the system does not count these bytes as one CP936
        // character, so they are skipped.
        if (iconv(cp936, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
            return std::nullopt;
        return std::string(out, sizeof out - dstLeft);
    };
    std::vector<std::string> sequences;
    // Single bytes 0x01 to 0x80; NUL is left out, and 0x80 is the one-byte euro.
    for (int single = 0x01; single <= 0x80; ++single)
        sequences.emplace_back(1, static_cast<char>(single));
    // Every lead from 0x81 to 0xFE with every trail from 0x40 to 0xFE: 126 × 191 = 24066 pairs,
    // some of which iconv rejects.
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            sequences.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    int characters = 0;
    int wrong = 0;
    for (const std::string& bytes : sequences) {
        const auto utf8 = viaCp936(bytes);
        if (!utf8)
            continue;
        ++characters;
        if (gbkToUtf8(bytes) != *utf8 || gbk(*utf8) != bytes) {
            ADD_FAILURE() << "GBK bytes " << testing::PrintToString(bytes);
            // Stops after 20 mismatches so a broken table reports a sample and does not flood the
            // output.
            if (++wrong == 20)
                break;
        }
    }
    iconv_close(cp936);
    EXPECT_GT(characters, 21000); // the whole of GBK was tried
}
