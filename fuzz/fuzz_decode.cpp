// DecodeMessage + SplitFields on arbitrary bytes: must never crash, and a
// decoded message must re-encode to one that decodes the same.
#include <cstdint>
#include <cstdlib>

#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const lirune::Message m = lirune::DecodeMessage(in, 1 << 20);
    auto fields = lirune::SplitFields(m.payload);
    (void)fields;
    // The raw input as a payload too: the splitter sees arbitrary text.
    auto raw = lirune::SplitFields(in);
    size_t total = 0;
    for (const auto& f : raw)
        total += f.size();
    if (total > size)
        std::abort();
    if (!m.command.empty()) {
        const lirune::Message again = lirune::DecodeMessage(lirune::EncodeMessage(m.command, m.payload), 1 << 21);
        if (again.command != m.command || again.payload != m.payload)
            std::abort();
    }
    return 0;
}
