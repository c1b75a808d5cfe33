// Binding the calling thread to one processor: the one way the library moves a thread.
#pragma once

#include <cstdint>

#include "kvCpu40/platform/Platform.h"

namespace kv {

// Binds the calling thread to one processor while it lives. Where the kernel refuses (the
// processor is outside the process's cpuset, or offline), the thread stays where it was and
// Refused() says so: what it reads then is another processor's. When it ends it puts back
// the mask it was given to restore, if any; a caller that binds to many processors in turn
// restores once, at the end.
class ProcessorBinding {
public:
    ProcessorBinding(Platform& platform, uint32_t processor, AffinityMask restore = {});
    ~ProcessorBinding();
    ProcessorBinding(const ProcessorBinding&) = delete;
    ProcessorBinding& operator=(const ProcessorBinding&) = delete;

    bool Refused() const { return refused_; }
    // The processor the thread runs on when it is not the bound one; -1 where it is that one,
    // or where the platform cannot tell.
    int Elsewhere() const;

private:
    Platform& platform_;
    uint32_t processor_;
    bool refused_;
    AffinityMask restore_;
};

}  // namespace kv
