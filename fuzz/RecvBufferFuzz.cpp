// The receive ring against a plain model (a queue of bytes): random sequences of Write, Consume,
// Reset and the discard of Clear, on small rings of the same template where the end, the wrap and
// the mirror are a few bytes away. After every step the sizes agree, and every unread byte that
// lies in memory from the read position, through the mirror, is the model's.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "Check.h"
#include "RecvBuffer.h"

using fuzzing::Check;

namespace {

class Model {
public:
    explicit Model(uint32_t capacity) : capacity(capacity) {}

    uint32_t Write(const std::vector<uint8_t>& block, bool nullSource)
    {
        if (nullSource || block.empty() || block.size() > capacity - bytes.size()) return 0;
        bytes.insert(bytes.end(), block.begin(), block.end());
        produced += block.size();
        return static_cast<uint32_t>(block.size());
    }
    void Consume(uint32_t n)
    {
        bytes.erase(bytes.begin(), bytes.begin() + n);
        consumed += n;
    }
    void Reset()
    {
        bytes.clear();
        produced = consumed = 0;
        discardMark.reset();
    }
    void DiscardWritten() { discardMark = produced; }
    void ApplyDiscard()
    {
        // A consumer already past the mark keeps its place.
        if (discardMark && *discardMark >= consumed) Consume(static_cast<uint32_t>(*discardMark - consumed));
        discardMark.reset();
    }

    const uint32_t capacity;
    std::deque<uint8_t> bytes;
    uint64_t produced = 0;
    uint64_t consumed = 0;
    std::optional<uint64_t> discardMark;
};

template <uint32_t BlockSize, uint32_t BlockCount>
void Run(FuzzedDataProvider& script)
{
    using Ring = CRecvBuffer<BlockSize, BlockCount>;
    // On the heap, where AddressSanitizer's redzones surround the ring.
    const auto ring = std::make_unique<Ring>();
    Model model(Ring::kCapacity);
    uint8_t next = 0;  // the bytes written count up, so a misplaced one shows
    while (script.remaining_bytes() > 0) {
        switch (script.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            const bool nullSource = script.ConsumeProbability<float>() < 0.05f;
            std::vector<uint8_t> block(script.ConsumeIntegralInRange<uint32_t>(0, Ring::kCapacity + BlockSize + 1));
            for (uint8_t& byte : block) byte = next++;
            const uint32_t expected = model.Write(block, nullSource);
            const uint32_t written = ring->Write(nullSource ? nullptr : block.data(), static_cast<uint32_t>(block.size()));
            Check(written == expected, "a write is whole or nothing");
            break;
        }
        case 1: {
            const auto n = script.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(model.bytes.size()));
            ring->Consume(n);
            model.Consume(n);
            break;
        }
        case 2:
            ring->Reset();
            model.Reset();
            break;
        case 3:
            ring->DiscardWritten();
            model.DiscardWritten();
            break;
        default:
            ring->ApplyDiscard();
            model.ApplyDiscard();
            break;
        }

        Check(ring->UnreadSize() == model.bytes.size(), "unread size");
        Check(ring->FreeSize() == Ring::kCapacity - model.bytes.size(), "free size");
        Check(ring->IsDiscardPending() == model.discardMark.has_value(), "discard pending");
        Check(ring->ContiguousSize() >= BlockSize + 1, "at least a block and a byte lie in memory");
        Check(ring->ContiguousSize() <= Ring::kCapacity + BlockSize, "within the storage and its mirror");
        const std::size_t readable = std::min<std::size_t>(model.bytes.size(), ring->ContiguousSize());
        Check(std::equal(ring->ReadPtr(), ring->ReadPtr() + readable, model.bytes.begin()),
              "the unread bytes, also through the mirror");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider script(data, size);
    switch (script.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        Run<16, 4>(script);  // the mirror a quarter of the ring
        break;
    case 1:
        Run<8, 1>(script);  // the mirror as large as the ring
        break;
    case 2:
        Run<1, 2>(script);  // the smallest ring
        break;
    default:
        Run<64, 32>(script);
        break;
    }
    return 0;
}
