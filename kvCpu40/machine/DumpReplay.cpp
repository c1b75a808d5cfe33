#include "kvCpu40/machine/DumpReplay.h"

#include <algorithm>
#include <iterator>

#include "kvCpu40/cpuid/Capture.h"
#include "kvCpu40/cpuid/Ranges.h"

namespace kv {

namespace {

// Whether the recorded first leaf of a range claims a maximum that no range reaches (0xFFFFFFFF
// in the standard range): a capture, which reads a range only up to a valid maximum, would keep
// none of the range's recorded leaves. A maximum below the base is a range the processor does
// not have, and stays so.
bool GarbageMaximum(const LeafTable& processor, uint32_t base) {
    const uint32_t highest = ReadLeaf(processor, base).Eax;
    return highest >= base && !RangeOf(base, highest).valid;
}

// The range a leaf belongs to: the last base at or below it.
uint32_t RangeBaseOf(uint32_t leaf) {
    const auto* after = std::upper_bound(std::begin(kCapturedRangeBases), std::end(kCapturedRangeBases), leaf);
    return *std::prev(after);
}

}  // namespace

DumpReplay::DumpReplay(std::vector<LeafTable> recorded)
    : recorded_(std::make_shared<const std::vector<LeafTable>>(std::move(recorded))) {}

std::vector<LeafTable> DumpReplay::Capture() const {
    std::vector<LeafTable> captures;
    captures.reserve(recorded_->size());
    for (const LeafTable& processor : *recorded_) {
        LeafTable capture =
            CaptureLeaves([&processor](uint32_t leaf, uint32_t subLeaf) { return ReadLeaf(processor, leaf, subLeaf); });
        // A garbage maximum of the standard range hides leaf 1 too, and with it the hypervisor's
        // range: every recorded leaf is kept then; otherwise those of each garbage range.
        const bool keepAll = GarbageMaximum(processor, kStandardBaseLeaf);
        for (const auto& [key, registers] : processor)
            if (keepAll || GarbageMaximum(processor, RangeBaseOf(key.leaf))) capture.emplace(key, registers);
        captures.push_back(std::move(capture));
    }
    return captures;
}

}  // namespace kv
