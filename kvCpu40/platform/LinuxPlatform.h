// The real platform: CPUID and RDTSC through the compiler's intrinsics, the calling
// thread's affinity, CLOCK_MONOTONIC_RAW clocks (never slewed by NTP) and a worker thread of the highest priority
// the process may take.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "kvCpu40/platform/Platform.h"

namespace kv {

std::shared_ptr<Platform> MakeLinuxPlatform();

// Calls range(first, last) for each range of a list of the kind sysfs gives ("0-3,8,10-11\n",
// a single number a range of one); false when the text is not such a list (the ranges before
// the fault were given). An empty list is not one.
bool ForEachProcessorRange(std::string_view list, const std::function<void(uint32_t first, uint32_t last)>& range);

// The number of processors in such a list; 0 when the text is not one.
uint32_t CountProcessorList(std::string_view list);

}  // namespace kv
