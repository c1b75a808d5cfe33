// The real platform: CPUID and RDTSC through the compiler's intrinsics, the calling
// thread's affinity, CLOCK_MONOTONIC clocks and a worker thread of the highest priority
// the process may take.
#pragma once

#include <memory>

#include "Platform.h"

namespace kv {

std::shared_ptr<Platform> MakeLinuxPlatform();

}  // namespace kv
