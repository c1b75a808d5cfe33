// The real platform: CPUID and RDTSC through the compiler's intrinsics, the calling
// thread's affinity, CLOCK_MONOTONIC_RAW clocks (never slewed by NTP) and a worker thread of the highest priority
// the process may take.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "kvCpu40/platform/Platform.h"

namespace kv {

std::shared_ptr<Platform> MakeLinuxPlatform();

// The number of processors in a range list of the kind sysfs gives ("0-3,8,10-11\n");
// 0 when the text is not such a list.
uint32_t CountProcessorList(std::string_view list);

}  // namespace kv
