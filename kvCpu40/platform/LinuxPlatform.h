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

// The time-stamp counter's rate in kHz that /proc/cpuinfo's first processor shows: its
// BogoMIPS, which the x86 kernel counts in time-stamp counter cycles (a jiffy's loops are the
// rate in kHz times 1000 over HZ, the BogoMIPS that over 500000 / HZ), so the rate is the
// BogoMIPS times 500, to 10 kHz. 0 where the processor has no "tsc" flag or no BogoMIPS.
uint64_t TscKilohertzFromCpuinfo(std::string_view cpuinfo);

}  // namespace kv
