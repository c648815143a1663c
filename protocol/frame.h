#pragma once
// The channel's wire framing: a message is wrapped in "<MsgCCCC>N</MsgCCCC>"
// and cut into pieces of at most 8192 bytes, each behind a 20-byte header
// ("EMSG", code, wrapped length, piece index, piece length; little-endian).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lirune::wire {

inline constexpr std::size_t kPieceSize = 8192;
inline constexpr std::size_t kFrameHeaderSize = 20;
inline constexpr std::string_view kFrameMagic = "EMSG";

// Four ASCII digits, e.g. "0006".
std::string codeText(int code);

// "<Msg" + code + ">" + count + "</Msg" + code + ">".
std::string wrapperFor(std::string_view code, std::size_t count);

// The longest wrapper: 19 tags and code bytes and up to 20 digits.
inline constexpr std::size_t kMaxWrapperSize = 40;
// Writes the wrapper into `out` (room for kMaxWrapperSize); returns its size.
std::size_t putWrapper(char* out, std::string_view code, std::size_t count);
// Writes one 20-byte frame header into `out`.
void putFrameHeader(char* out, std::string_view code, uint32_t total, uint32_t index, uint32_t length);

// Where each run of the frame stream comes from: the small `meta` text
// (wrapper and headers) built per connection, or the shared payload, so a
// block sent to many connections is never copied per connection.
struct Segment {
    bool fromPayload;
    std::size_t offset;
    std::size_t length;
};
std::vector<Segment> layoutFrames(std::string_view code, std::size_t payloadSize, std::string& meta);

// The frame stream of one message as one buffer (tests, fuzzing, tools).
std::string encodeFrames(std::string_view code, std::string_view payload);

// Gathers the frames of one connection and hands out whole messages.
class FrameReassembler {
public:
    enum class Status {
        Ok,
        BadMagic, // the stream lost its framing
        Oversize, // a frame announced more than the limit, or a piece longer than kPieceSize
    };
    // code, unwrapped body, and the count written in the wrapper
    using Sink = std::function<void(std::string_view code, std::string_view body, std::size_t wrappedCount)>;

    explicit FrameReassembler(std::size_t maxWrappedSize);

    // Feeds received bytes; calls `sink` once per complete message. After a
    // status other than Ok the stream is unusable.
    Status feed(std::string_view data, const Sink& sink);

    // Called from the sink: the feed stops after this message and keeps the
    // rest of its bytes for the next feed (which may bring no new bytes).
    void pause() { m_paused = true; }

    // True while a message has some but not all of its pieces.
    bool midMessage() const { return m_active; }
    // True while part of a frame (a header or a piece) has arrived.
    bool partialFrame() const { return m_buffer.size() > m_readPos; }
    // Forgets the unfinished message (the stall time-out).
    void dropUnfinished();

private:
    std::size_t m_max;
    std::string m_buffer;
    std::size_t m_readPos = 0;
    bool m_active = false;
    bool m_paused = false;
    char m_code[4] = {};
    uint32_t m_total = 0;
    uint32_t m_lastIndex = 0;
    std::string m_data;
};

// Splits "<MsgCCCC>N</MsgCCCC>body"; false when the wrapper is malformed.
bool unwrap(std::string_view wrapped, std::string_view& body, std::size_t& count);

} // namespace lirune::wire
