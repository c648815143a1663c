/*
 * Decodes a file's best audio stream with FFmpeg and feeds it to libebur128 to measure integrated
 * loudness and true peak. decodeAudio does the decoding for both measureLoudness and decodeOnly.
 * It opens the file, picks the stream, and checks the channel count and rate. It hands these to
 * onFormat before any frame, then passes each decoded frame, converted to interleaved float at the
 * same layout and rate, to onFrames. measureLoudness creates its meter in onFormat and feeds it in
 * onFrames, so the meter exists before the first samples arrive. The two rounding helpers turn a
 * result into ReplayGain tag values.
 */
#include "loudness.h"

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <ebur128.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "av_handles.h"

namespace lirune::catalog {
namespace {

// libebur128 keeps one filter state per channel; more than this is no song.
constexpr int kMaxChannels = 8;
// A silent track has no integrated loudness; it gets this and no boost it
// could use is worth giving (the player caps boosts anyway).
constexpr double kSilenceLufs = -70.0;
constexpr double kSilencePeakDb = -90.0;

// Deleters for std::unique_ptr. The FFmpeg and libebur128 free calls take the pointer's address,
// so each one is given the address of a local copy.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct MeterFreer {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

// Turns a negative FFmpeg return code into its text, for `error`.
std::string avError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Called with each decoded frame converted to interleaved float.
using FramesFn = std::function<bool(const float* samples, size_t frames)>;
// Called once the stream's format is known; false refuses the stream.
using FormatFn = std::function<bool(int channels, int sampleRate)>;

// Decodes the file's best audio stream to its end. With no `onFrames` the
// frames are only decoded, not converted.
bool decodeAudio(const std::filesystem::path& file, std::string& error, const std::atomic<bool>* stop,
                 const FormatFn& onFormat, const FramesFn& onFrames)
{
    // Damaged files are reported by our own log line, once, not by FFmpeg's
    // messages on standard error.
    static std::once_flag quiet;
    // The log level is process-wide, so after the first call FFmpeg stays quiet for every other
    // user in the process too.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    AVFormatContext* rawFormat = nullptr;
    int rc = avformat_open_input(&rawFormat, file.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = avError(rc);
        return false;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        error = avError(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    // `codec` receives the decoder for the chosen stream. AVERROR_DECODER_NOT_FOUND means a stream
    // exists but cannot be decoded, and it gets its own message.
    int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
        error = stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio" : "no audio stream";
        return false;
    }
    // Only the audio stream's packets are wanted (not the cover picture's).
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    av::Codec decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        (rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        // rc still holds the earlier non-negative value when the allocation or the parameter copy
        // failed, so only an avcodec_open2 failure adds FFmpeg's text.
        error = "cannot open the decoder" + (rc < 0 ? "：" + avError(rc) : std::string());
        return false;
    }
    const int channels = decoder->ch_layout.nb_channels;
    // Checked before onFormat, so the meter only ever sees 1 to kMaxChannels channels and a
    // positive rate.
    if (channels < 1 || channels > kMaxChannels || decoder->sample_rate <= 0) {
        error = "unsupported channel count or sample rate";
        return false;
    }
    if (onFormat && !onFormat(channels, decoder->sample_rate)) {
        error = "the meter refused the format";
        return false;
    }

    std::unique_ptr<SwrContext, SwrFreer> swr;
    if (onFrames) {
        SwrContext* raw = nullptr;
        // Converts only the sample format to interleaved float and keeps the layout and rate,
        // which is the input the meter was initialised for.
        if (swr_alloc_set_opts2(&raw, &decoder->ch_layout, AV_SAMPLE_FMT_FLT, decoder->sample_rate,
                                &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
            swr_init(raw) < 0) {
            swr_free(&raw);
            error = "cannot convert its samples";
            return false;
        }
        swr.reset(raw);
    }
    av::Packet packet(av_packet_alloc());
    av::Frame frame(av_frame_alloc());
    std::vector<float> converted;
    size_t decodedFrames = 0;

    // Pulls every frame the decoder has ready. EAGAIN (it needs more packets) and EOF (it has been
    // flushed) both end the pull normally; any other error ends decoding.
    auto drain = [&]() -> bool {
        for (;;) {
            int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                error = avError(r);
                return false;
            }
            // Counts samples per channel across all frames, converted or not, so decodeOnly can
            // also tell when a file yields nothing.
            decodedFrames += static_cast<size_t>(frame->nb_samples);
            if (onFrames) {
                // A frame whose format changed midway is converted as the stream began.
                converted.resize(static_cast<size_t>(frame->nb_samples) * channels);
                auto* out = reinterpret_cast<uint8_t*>(converted.data());
                int got = swr_convert(swr.get(), &out, frame->nb_samples,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
                if (got > 0 && !onFrames(converted.data(), static_cast<size_t>(got)))
                    return false;
            }
            av_frame_unref(frame.get());
        }
    };

    while ((rc = av_read_frame(format.get(), packet.get())) >= 0) {
        // The stop flag is checked once per packet read, so a stop takes effect within one
        // packet's decoding.
        if (stop && stop->load(std::memory_order_relaxed)) {
            error = "stopped";
            return false;
        }
        if (packet->stream_index == stream) {
            // A damaged packet is skipped, as a player would; the rest still counts.
            if (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && !drain()) {
                av_packet_unref(packet.get());
                return false;
            }
        }
        av_packet_unref(packet.get());
    }
    // A null packet puts the decoder into draining, so the final drain returns the frames it still
    // holds until AVERROR_EOF.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return false;
    // A file made only of damaged packets reaches here with no error; getting no decoded sample at
    // all makes it a failure.
    if (decodedFrames == 0) {
        error = "no audio could be decoded";
        return false;
    }
    return true;
}

} // namespace

std::optional<Loudness> measureLoudness(const std::filesystem::path& file, std::string& error,
                                        const std::atomic<bool>* stop)
{
    // The meter lives outside decodeAudio. onFormat creates it once the channel count and rate are
    // known, and keeps `channels` for the per-channel peak loop below.
    std::unique_ptr<ebur128_state, MeterFreer> meter;
    int channels = 0;
    auto onFormat = [&](int ch, int rate) {
        channels = ch;
        meter.reset(ebur128_init(static_cast<unsigned>(ch), static_cast<unsigned long>(rate),
                                 EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
        return meter != nullptr;
    };
    auto onFrames = [&](const float* samples, size_t frames) {
        return ebur128_add_frames_float(meter.get(), samples, frames) == EBUR128_SUCCESS;
    };
    if (!decodeAudio(file, error, stop, onFormat, onFrames))
        return std::nullopt;
    Loudness l;
    double integrated = 0;
    if (ebur128_loudness_global(meter.get(), &integrated) != EBUR128_SUCCESS) {
        error = "measurement failed";
        return std::nullopt;
    }
    l.integrated = std::isfinite(integrated) ? integrated : kSilenceLufs;
    double peak = 0;
    // The loudest channel's true peak wins; a channel whose query fails is left out.
    for (int c = 0; c < channels; ++c) {
        double p = 0;
        if (ebur128_true_peak(meter.get(), static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            peak = std::max(peak, p);
    }
    // Converts the linear peak to dBTP. A peak of 0.5 gives 20*log10(0.5), about -6.02, floored at
    // kSilencePeakDb. A zero peak gives -90 directly.
    l.truePeak = peak > 0 ? std::max(20 * std::log10(peak), kSilencePeakDb) : kSilencePeakDb;
    return l;
}

// Runs the same decode with no meter and no conversion. The reason for a failure is discarded.
bool decodeOnly(const std::filesystem::path& file)
{
    std::string error;
    return decodeAudio(file, error, nullptr, {}, {});
}

double replayGainOf(const Loudness& l)
{
    // Example: an integrated loudness of -14.37 LUFS gives -18 - (-14.37) = -3.63. Times 100 that
    // is -363, which is rounded and divided back to -3.63 dB.
    return std::round((kReplayGainReference - l.integrated) * 100) / 100;
}

double linearPeakOf(const Loudness& l)
{
    // Example: a truePeak of -1.0 dBTP gives 10^(-0.05) = 0.8912509..., which rounds to six
    // decimals as 0.891251.
    return std::round(std::pow(10.0, l.truePeak / 20) * 1e6) / 1e6;
}

} // namespace lirune::catalog
