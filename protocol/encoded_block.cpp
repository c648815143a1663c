/*
 * Builds, once per message code, the frame stream of one shared payload and lets connections share
 * it. framesFor returns the stream kept in a lock-free slot for that code, building it through
 * build on first use. Codes outside the kept range are built fresh into the caller's own pointer.
 * The destructor deletes whichever slots were filled.
 */
#include "encoded_block.h"

namespace lirune::wire {

EncodedBlock::EncodedBlock(std::shared_ptr<const Bytes> payload) : m_payload(std::move(payload)) {}

EncodedBlock::~EncodedBlock()
{
    for (auto& f : m_frames)
        delete f.load(std::memory_order_acquire);
}

const EncodedBlock::Frames& EncodedBlock::framesFor(int code, std::unique_ptr<Frames>& own) const
{
    if (code < 0 || code >= kKeptCodes) {
        own = build(code);
        return *own;
    }
    auto& slot = m_frames[static_cast<std::size_t>(code)];
    if (const Frames* kept = slot.load(std::memory_order_acquire))
        return *kept;
    // Two connections may build the same code at once; the first to store
    // it wins and the other's copy goes.
    std::unique_ptr<Frames> fresh = build(code);
    const Frames* expected = nullptr;
    // On failure compare_exchange_strong writes the winner's pointer into expected, and this
    // thread's copy is freed when fresh goes out of scope.
    if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return *fresh.release();
    return *expected;
}

std::unique_ptr<EncodedBlock::Frames> EncodedBlock::build(int code) const
{
    auto frames = std::make_unique<Frames>();
    const std::string text = codeText(code);
    if (m_payload->size() <= kContiguousPayload) {
        frames->meta = encodeFrames(text, *m_payload);
        frames->wireSize = frames->meta.size();
        return frames;
    }
    frames->segments = layoutFrames(text, m_payload->size(), frames->meta);
    for (const Segment& s : frames->segments)
        frames->wireSize += s.length;
    return frames;
}

} // namespace lirune::wire
