// Message codec round trips against zlib baselines measured in the same run:
// the one-shot compress2/uncompress pair (a new stream per call), and bare
// reused deflate/inflate streams (the floor any codec on zlib can reach).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "gbk.h"
#include "message.h"
#include "message_table.h"

using namespace lirune;

namespace {

// Benchmarks one SendText message going through EncodeMessage and then DecodeMessage, beside two
// zlib round trips of the same command text: compress2 with uncompress, and a pair of
// deflate/inflate streams set up once and reset on each iteration. The baselines compress
// plainOf's string (command word, CommandSeparator, payload), while the codec gets the word and
// the payload separately. Each benchmark runs on a short GBK chat payload and on a 100 KB payload
// of random alphabet characters. Throughput counts payload bytes only, so the three results can be
// compared directly.
std::string chatPayload()
{
    // avatar URL, nickname, a short line: about 100 bytes of GBK.
    std::string p = "http://192.168.1.20:3000/avatar/7.png";
    p += FieldSeparator;
    // utf8ToGbk converts the literal so the payload holds GBK bytes, as real traffic does.
    p += utf8ToGbk("小明");
    p += FieldSeparator;
    p += utf8ToGbk("大家好，今晚点几首老歌吧？我先来一首");
    return p;
}

std::string picturePayload()
{
    // Base64-like text of a picture: compresses poorly, like the real thing.
    std::string p = "http://x/a.png";
    p += FieldSeparator;
    p += "A";
    p += FieldSeparator;
    // A fixed seed makes the payload identical in every run, so results stay comparable from run
    // to run.
    uint32_t x = 12345;
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // One character is added per pass, so the loop stops at exactly 100 * 1024 bytes.
    while (p.size() < 100 * 1024) {
        x = x * 1103515245 + 12345;
        // The shift and the mask take six bits above the low 16, giving an index from 0 to 63 into
        // the 64-character alphabet.
        p.push_back(alphabet[(x >> 16) & 63]);
    }
    return p;
}

std::string plainOf(const std::string& payload)
{
    return proto::commandWord(proto::Command::SendText) + std::string(CommandSeparator) + payload;
}

void BM_Codec(benchmark::State& state, std::string payload)
{
    const std::string word = proto::commandWord(proto::Command::SendText);
    for (auto _ : state) {
        // Each iteration pays for both directions, and DoNotOptimize keeps the decoded message
        // alive so the work is not removed.
        PackedBlock b = EncodeMessage(word, payload);
        Message m = DecodeMessage(b);
        benchmark::DoNotOptimize(m);
    }
    // Only payload bytes are counted; the command word and framing are left out, matching the two
    // zlib baselines.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void BM_Compress2Pair(benchmark::State& state, std::string payload)
{
    const std::string plain = plainOf(payload);
    // compressBound gives enough room for compress2 on any input, and back is plain.size() because
    // inflating restores exactly that many bytes.
    std::string z(compressBound(plain.size()), '\0');
    std::string back(plain.size(), '\0');
    for (auto _ : state) {
        // Both lengths are reset on each iteration, because compress2 and uncompress overwrite
        // them with the lengths they actually produced.
        uLongf zl = z.size();
        compress2(reinterpret_cast<Bytef*>(z.data()), &zl, reinterpret_cast<const Bytef*>(plain.data()), plain.size(),
                  6);
        uLongf bl = back.size();
        // zl is the compressed length written by compress2, not the size of the buffer.
        uncompress(reinterpret_cast<Bytef*>(back.data()), &bl, reinterpret_cast<const Bytef*>(z.data()), zl);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

void BM_BareReusedStreams(benchmark::State& state, std::string payload)
{
    const std::string plain = plainOf(payload);
    z_stream d{}, i{};
    // Level 6 matches the compress2 baseline; the streams are allocated once here, so the loop
    // pays only for reset, deflate and inflate.
    deflateInit2(&d, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    inflateInit(&i);
    std::string z(compressBound(plain.size()), '\0');
    std::string back(plain.size(), '\0');
    for (auto _ : state) {
        deflateReset(&d);
        d.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        d.avail_in = plain.size();
        d.next_out = reinterpret_cast<Bytef*>(z.data());
        d.avail_out = z.size();
        deflate(&d, Z_FINISH);
        inflateReset(&i);
        i.next_in = reinterpret_cast<Bytef*>(z.data());
        // After deflateReset, total_out counts only the bytes produced in this iteration.
        i.avail_in = d.total_out;
        i.next_out = reinterpret_cast<Bytef*>(back.data());
        i.avail_out = back.size();
        inflate(&i, Z_FINISH);
        benchmark::DoNotOptimize(back);
    }
    deflateEnd(&d);
    inflateEnd(&i);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
}

} // namespace

// Each payload is built once, when the benchmark is registered, not inside the timed loop.
BENCHMARK_CAPTURE(BM_Codec, chat_100B, chatPayload());
BENCHMARK_CAPTURE(BM_Compress2Pair, chat_100B, chatPayload());
BENCHMARK_CAPTURE(BM_BareReusedStreams, chat_100B, chatPayload());
BENCHMARK_CAPTURE(BM_Codec, picture_100KB, picturePayload());
BENCHMARK_CAPTURE(BM_Compress2Pair, picture_100KB, picturePayload());
BENCHMARK_CAPTURE(BM_BareReusedStreams, picture_100KB, picturePayload());

BENCHMARK_MAIN();
