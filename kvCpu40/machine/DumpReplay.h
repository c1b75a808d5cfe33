// A recorded machine replayed: the processors of a dump answer CPUID from what was recorded
// (zeros for a leaf or sub-leaf it does not hold), and are captured again as the processors of
// a live machine are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"

namespace kv {

class DumpReplay {
public:
    // The processors of a dump, in its order.
    explicit DumpReplay(std::vector<LeafTable> recorded);

    // The recorded answers, shared with whatever decodes them.
    const std::shared_ptr<const std::vector<LeafTable>>& Recorded() const { return recorded_; }
    uint32_t ProcessorCount() const { return static_cast<uint32_t>(recorded_->size()); }

    // Every processor captured from the replay as a live processor is captured: the leaves it
    // enumerates, no more, and those it enumerates but the dump lacks as zeros. A range whose
    // recorded maximum is garbage (leaf 0 answering 0xFFFFFFFF) enumerates nothing that can be
    // trusted: its recorded leaves are kept as they are.
    std::vector<LeafTable> Capture() const;

private:
    std::shared_ptr<const std::vector<LeafTable>> recorded_;
};

}  // namespace kv
