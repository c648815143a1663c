#pragma once
// One message as it goes on the wire, shared by every connection it is sent
// to. A connection numbers its messages itself, so the frames differ only by
// that code: each code's frame stream is built once, by the first
// connection that needs it, and every other connection writes the same bytes.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "message.h"

namespace lirune::wire {

class EncodedBlock {
public:
    // The frame stream of the payload under one code. Small messages are
    // one contiguous run of bytes; a large payload is referenced, not
    // copied, between the headers kept in `meta`.
    struct Frames {
        std::string meta;              // headers and wrapper, or the whole stream
        std::vector<Segment> segments; // empty: `meta` is the whole stream
        std::size_t wireSize = 0;
    };

    explicit EncodedBlock(std::shared_ptr<const Bytes> payload);
    ~EncodedBlock();
    EncodedBlock(const EncodedBlock&) = delete;
    EncodedBlock& operator=(const EncodedBlock&) = delete;

    const Bytes& payload() const { return *m_payload; }
    const std::shared_ptr<const Bytes>& sharedPayload() const { return m_payload; }

    // The frames under `code`; built on first use, then shared. Codes
    // from 0 to kKeptCodes - 1 are kept; any other is built for the caller
    // alone (`own` holds it).
    const Frames& framesFor(int code, std::unique_ptr<Frames>& own) const;

    // Each contiguous run of `frames` from byte `skip` on, in order, until
    // `visit` returns false.
    template <typename Visit>
    void forEachRun(const Frames& frames, std::size_t skip, Visit&& visit) const
    {
        if (frames.segments.empty()) {
            if (skip < frames.meta.size())
                visit(frames.meta.data() + skip, frames.meta.size() - skip);
            return;
        }
        for (const Segment& s : frames.segments) {
            if (skip >= s.length) {
                skip -= s.length;
                continue;
            }
            const char* base = s.fromPayload ? m_payload->data() : frames.meta.data();
            if (!visit(base + s.offset + skip, s.length - skip))
                return;
            skip = 0;
        }
    }

    static constexpr int kKeptCodes = 16;
    // Payloads up to this size are copied next to their headers once per
    // code: one buffer per write instead of two or more.
    static constexpr std::size_t kContiguousPayload = 16 * 1024;

private:
    std::unique_ptr<Frames> build(int code) const;

    std::shared_ptr<const Bytes> m_payload;
    mutable std::array<std::atomic<const Frames*>, kKeptCodes> m_frames{};
};

} // namespace lirune::wire
