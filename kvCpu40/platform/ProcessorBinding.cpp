/*
 * Construction binds the thread by writing a one-processor mask and records a refusal; destruction
 * writes back the restore mask, unless that mask is empty.
 */
#include "kvCpu40/platform/ProcessorBinding.h"

#include <utility>

namespace kv {

ProcessorBinding::ProcessorBinding(Platform& platform, uint32_t processor, AffinityMask restore)
    : platform_(platform),
      processor_(processor),
      refused_(!platform.WriteAffinity(AffinityMask::Single(processor))),
      restore_(std::move(restore)) {}

ProcessorBinding::~ProcessorBinding() {
    if (!restore_.Empty()) platform_.WriteAffinity(restore_);
}

int ProcessorBinding::Elsewhere() const {
    const int running = platform_.RunningProcessor();
    // A negative answer means the platform cannot tell, so it maps to -1, the same as running on
    // the bound processor.
    return running >= 0 && static_cast<uint32_t>(running) != processor_ ? running : -1;
}

}  // namespace kv
