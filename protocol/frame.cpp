/*
 * Encodes and decodes the channel's framing. codeText and putWrapper make the text wrapper.
 * layoutFrames plans a frame stream as runs over a small header buffer and the payload, and
 * encodeFrames joins those runs into one string. FrameReassembler::feed parses incoming headers,
 * joins consecutive pieces of one message and hands each complete message that passes unwrap to a
 * sink.
 */
#include "frame.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "little_endian.h"

namespace lirune::wire {

std::string codeText(int code)
{
    char buf[8];
    // Folds any int into 0..9999, negatives included: -1 % 10000 is -1, plus 10000 gives 9999, so
    // -1 becomes "9999" and 12345 becomes "2345".
    code = ((code % 10000) + 10000) % 10000;
    buf[0] = static_cast<char>('0' + code / 1000);
    buf[1] = static_cast<char>('0' + code / 100 % 10);
    buf[2] = static_cast<char>('0' + code / 10 % 10);
    buf[3] = static_cast<char>('0' + code % 10);
    return std::string(buf, 4);
}

std::size_t putWrapper(char* out, std::string_view code, std::size_t count)
{
    char* p = out;
    std::memcpy(p, "<Msg", 4);
    std::memcpy(p + 4, code.data(), 4);
    p[8] = '>';
    // The wrapper has 19 fixed bytes plus the digits of count, at most 20 for a size_t, so it fits
    // in kMaxWrapperSize. For example, code "0006" and count 5 give "<Msg0006>5</Msg0006>", 20
    // bytes.
    p = std::to_chars(p + 9, p + 9 + 20, count).ptr;
    std::memcpy(p, "</Msg", 5);
    std::memcpy(p + 5, code.data(), 4);
    p[9] = '>';
    return static_cast<std::size_t>(p + 10 - out);
}

std::string wrapperFor(std::string_view code, std::size_t count)
{
    char buf[kMaxWrapperSize];
    return std::string(buf, putWrapper(buf, code, count));
}

void putFrameHeader(char* out, std::string_view code, uint32_t total, uint32_t index, uint32_t length)
{
    std::memcpy(out, kFrameMagic.data(), 4);
    std::memcpy(out + 4, code.data(), 4);
    putLe32(out + 8, total);
    putLe32(out + 12, index);
    putLe32(out + 16, length);
}

std::vector<Segment> layoutFrames(std::string_view code, std::size_t payloadSize, std::string& meta)
{
    meta.clear();
    char wrapper[kMaxWrapperSize];
    const std::size_t wrapperSize = putWrapper(wrapper, code, payloadSize);
    const std::size_t total = wrapperSize + payloadSize;
    // The wrapper counts as stream bytes, so the piece count rounds up wrapper plus payload. A
    // 20000-byte payload has a 24-byte wrapper, making 20024 bytes in three pieces of 8192, 8192
    // and 3640.
    const std::size_t pieces = (total + kPieceSize - 1) / kPieceSize;
    meta.resize(wrapperSize + pieces * kFrameHeaderSize);
    std::vector<Segment> segs;
    segs.reserve(pieces * 2 + 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t begin = i * kPieceSize;
        const std::size_t len = std::min(kPieceSize, total - begin);
        putFrameHeader(meta.data() + at, code, static_cast<uint32_t>(total), static_cast<uint32_t>(i),
                       static_cast<uint32_t>(len));
        std::size_t metaLen = kFrameHeaderSize;
        if (i == 0) {
            std::memcpy(meta.data() + at + kFrameHeaderSize, wrapper, wrapperSize);
            metaLen += wrapperSize;
        }
        segs.push_back({false, at, metaLen});
        at += metaLen;
        // Piece i starts at stream byte i*kPieceSize, so its payload offset subtracts the wrapper
        // that went first. In the example, piece 1 starts at payload byte 8168. An empty payload
        // gives one piece holding only the wrapper, with no payload segment.
        const std::size_t payloadBegin = i == 0 ? 0 : begin - wrapperSize;
        const std::size_t dataLen = len - (i == 0 ? wrapperSize : 0);
        if (dataLen > 0)
            segs.push_back({true, payloadBegin, dataLen});
    }
    return segs;
}

std::string encodeFrames(std::string_view code, std::string_view payload)
{
    std::string meta;
    std::string out;
    for (const Segment& s : layoutFrames(code, payload.size(), meta))
        out.append(s.fromPayload ? payload.substr(s.offset, s.length)
                                 : std::string_view(meta).substr(s.offset, s.length));
    return out;
}

bool unwrap(std::string_view wrapped, std::string_view& body, std::size_t& count)
{
    // "<Msg" CCCC ">" digits "</Msg" CCCC ">"
    if (wrapped.size() < 9 || wrapped.substr(0, 4) != "<Msg" || wrapped[8] != '>')
        return false;
    const std::string_view code = wrapped.substr(4, 4);
    std::size_t pos = 9;
    std::size_t digitsEnd = pos;
    // At most 12 digits are read, which bounds the parsed count; the closing tag must follow right
    // after them.
    while (digitsEnd < wrapped.size() && digitsEnd - pos < 12 && wrapped[digitsEnd] >= '0' && wrapped[digitsEnd] <= '9')
        ++digitsEnd;
    if (digitsEnd == pos)
        return false;
    std::size_t n = 0;
    std::from_chars(wrapped.data() + pos, wrapped.data() + digitsEnd, n);
    // The closing tag must repeat the opening code exactly. count is what the digits say and is
    // not checked against the body's length.
    if (wrapped.size() < digitsEnd + 10 || wrapped.substr(digitsEnd, 5) != "</Msg" ||
        wrapped.substr(digitsEnd + 5, 4) != code || wrapped[digitsEnd + 9] != '>')
        return false;
    body = wrapped.substr(digitsEnd + 10);
    count = n;
    return true;
}

FrameReassembler::FrameReassembler(std::size_t maxWrappedSize) : m_max(maxWrappedSize) {}

void FrameReassembler::dropUnfinished()
{
    // Only the gathered message goes; m_buffer and m_readPos stay, so bytes of a frame still
    // arriving are parsed as before.
    m_active = false;
    m_data.clear();
    m_data.shrink_to_fit();
}

FrameReassembler::Status FrameReassembler::feed(std::string_view data, const Sink& sink)
{
    // Compact lazily so a stream of small reads stays linear.
    if (m_readPos > 0 && m_readPos >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_readPos);
        m_readPos = 0;
    }
    m_buffer.append(data);
    // A feed after a pause goes on parsing even with empty data, since the unread frames are still
    // in m_buffer past m_readPos.
    m_paused = false;
    while (!m_paused) {
        const std::size_t avail = m_buffer.size() - m_readPos;
        if (avail < 4)
            break;
        const char* h = m_buffer.data() + m_readPos;
        // The magic is checked as soon as four bytes are here, before the whole header has
        // arrived.
        if (std::memcmp(h, kFrameMagic.data(), 4) != 0)
            return Status::BadMagic;
        if (avail < kFrameHeaderSize)
            break;
        const uint32_t total = getLe32(h + 8);
        const uint32_t index = getLe32(h + 12);
        const uint32_t len = getLe32(h + 16);
        // No correct sender cuts longer pieces; a longer one would let a peer
        // make us hold a whole message's bytes before the first piece is done.
        if (total > m_max || len > total || len > kPieceSize)
            return Status::Oversize;
        if (avail < kFrameHeaderSize + len)
            break;
        const std::string_view piece(h + kFrameHeaderSize, len);
        // A frame extends the current message only with the same code, the next index and the same
        // total. Otherwise whatever was gathered is dropped, and this frame starts a new message
        // whatever its index.
        const bool continues =
            m_active && std::memcmp(h + 4, m_code, 4) == 0 && index == m_lastIndex + 1 && total == m_total;
        if (!continues) {
            m_data.clear();
            std::memcpy(m_code, h + 4, 4);
            m_total = total;
            m_active = true;
        }
        m_lastIndex = index;
        m_data.append(piece);
        m_readPos += kFrameHeaderSize + len;
        // The message ends once the gathered bytes reach the announced total. Swapping them out of
        // m_data leaves it empty for the next message.
        if (m_data.size() >= m_total) {
            std::string message;
            message.swap(m_data);
            m_active = false;
            std::string_view body;
            std::size_t count = 0;
            // Pieces that overshoot the announced length are damage.
            if (message.size() == m_total && unwrap(message, body, count))
                sink(std::string_view(m_code, 4), body, count);
        }
    }
    return Status::Ok;
}

} // namespace lirune::wire
