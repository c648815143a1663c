/*
 * Decodes an uploaded PNG or JPEG with FFmpeg, scales it down into a fresh RGBA frame with
 * libswscale and encodes that frame as PNG. decode() picks its decoder from the sniffed bytes and
 * rejects damaged, empty or oversized pictures. redrawAvatar() then works out the target size and
 * converts, and encodePng() produces the output. Every FFmpeg object is held by an owning handle,
 * so each early return frees whatever was allocated before it.
 */
#include "avatar_picture.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "av_handles.h"
#include "tag_reader.h"

namespace lirune::catalog {
namespace {

// Larger pictures are refused before decoding: a small file may announce
// a huge canvas.
constexpr int kMaxSourceSide = 8192;

struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using av::Codec;
using av::Frame;
using av::Packet;

Frame decode(std::string_view bytes)
{
    const std::string mime = sniffPictureType(bytes);
    // The decoder follows the sniffed content, not any name or header the client sent. Other types
    // find no decoder and fail.
    const AVCodecID id = mime == "image/png" ? AV_CODEC_ID_PNG : mime == "image/jpeg" ? AV_CODEC_ID_MJPEG
                                                                                       : AV_CODEC_ID_NONE;
    const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!decoder)
        return nullptr;
    Codec ctx(avcodec_alloc_context3(decoder));
    if (!ctx)
        return nullptr;
    // A damaged picture is refused, not drawn half grey.
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    // One thread suffices for a single small picture.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), decoder, nullptr) < 0)
        return nullptr;
    // The decoders read a little past the end: the data is padded.
    std::vector<uint8_t> data(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(bytes.begin(), bytes.end(), data.begin());
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame)
        return nullptr;
    packet->data = data.data();
    // The size excludes the zero padding added above.
    packet->size = static_cast<int>(bytes.size());
    if (avcodec_send_packet(ctx.get(), packet.get()) < 0)
        return nullptr;
    // A null packet puts the decoder into draining, so it hands out the single picture even if it
    // would otherwise wait for more input.
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0)
        return nullptr;
    // A frame with decode errors or sides outside 1..8192 is refused, as is any frame the decoder
    // failed to produce.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxSourceSide || frame->height > kMaxSourceSide ||
        (frame->decode_error_flags != 0))
        return nullptr;
    return frame;
}

// Encodes one RGBA frame as a PNG, returning empty on any failure. A single frame yields the whole
// picture in one packet.
std::string encodePng(const AVFrame& rgba)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
    Codec ctx(encoder ? avcodec_alloc_context3(encoder) : nullptr);
    if (!ctx)
        return {};
    ctx->width = rgba.width;
    ctx->height = rgba.height;
    ctx->pix_fmt = AV_PIX_FMT_RGBA;
    ctx->time_base = {1, 1};
    if (avcodec_open2(ctx.get(), encoder, nullptr) < 0)
        return {};
    Packet packet(av_packet_alloc());
    if (!packet || avcodec_send_frame(ctx.get(), &rgba) < 0 || avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        return {};
    return std::string(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
}

} // namespace

std::string redrawAvatar(std::string_view bytes, int side)
{
    Frame source = decode(bytes);
    if (!source)
        return {};
    // The scale is capped at 1, so pictures are never enlarged. For example, 1024x512 with side
    // 128 gives 0.125 and so 128x64, while 100x50 stays 100x50.
    const double scale = std::min(1.0, double(side) / std::max(source->width, source->height));
    Frame out(av_frame_alloc());
    if (!out)
        return {};
    // Rounding can reach 0 for a thin picture (4000x10 at side 128 gives 0.82 for the height), so
    // each side is at least 1.
    out->width = std::max(1, int(source->width * scale + 0.5));
    out->height = std::max(1, int(source->height * scale + 0.5));
    out->format = AV_PIX_FMT_RGBA;
    if (av_frame_get_buffer(out.get(), 0) < 0)
        return {};
    // SWS_AREA averages source pixels, suited to shrinking. The source format is whatever the
    // decoder produced.
    std::unique_ptr<SwsContext, ScaleFree> sws(sws_getContext(source->width, source->height,
                                                              static_cast<AVPixelFormat>(source->format), out->width,
                                                              out->height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr,
                                                              nullptr));
    if (!sws)
        return {};
    if (sws_scale(sws.get(), source->data, source->linesize, 0, source->height, out->data, out->linesize) <= 0)
        return {};
    return encodePng(*out);
}

} // namespace lirune::catalog
