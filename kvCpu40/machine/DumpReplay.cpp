#include "kvCpu40/machine/DumpReplay.h"

#include "kvCpu40/cpuid/Capture.h"

namespace kv {

DumpReplay::DumpReplay(std::vector<LeafTable> recorded)
    : recorded_(std::make_shared<const std::vector<LeafTable>>(std::move(recorded))) {}

std::vector<LeafTable> DumpReplay::Capture() const {
    std::vector<LeafTable> captures;
    captures.reserve(recorded_->size());
    for (const LeafTable& processor : *recorded_)
        captures.push_back(CaptureLeaves(
            [&processor](uint32_t leaf, uint32_t subLeaf) { return ReadLeaf(processor, leaf, subLeaf); }));
    return captures;
}

}  // namespace kv
