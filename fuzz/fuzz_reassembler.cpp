// The frame reassembler on arbitrary byte streams, fed in arbitrary chunks.
#include <cstdint>
#include <cstdlib>

#include "frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the chunk size, so split reads are explored.
    const size_t chunk = 1 + data[0] % 64;
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    lirune::wire::FrameReassembler r(64 * 1024);
    size_t delivered = 0;
    for (size_t at = 0; at < in.size(); at += chunk) {
        auto st = r.feed(in.substr(at, chunk), [&](std::string_view code, std::string_view body, size_t) {
            if (code.size() != 4 || body.size() > 64 * 1024)
                std::abort();
            delivered += body.size();
        });
        if (st != lirune::wire::FrameReassembler::Status::Ok)
            break;
        if (at % 7 == 3)
            r.dropUnfinished();
    }
    if (delivered > in.size())
        std::abort();
    return 0;
}
