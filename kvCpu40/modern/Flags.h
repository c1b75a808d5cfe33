// Every feature flag CPUID gives: each set bit of the flag table under its name (the kernel's
// /proc/cpuinfo name where it shows one), and the flags the kernel derives from CPUID alone,
// listed in the kernel's order. Also the AVX10 version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv::modern {

std::vector<std::string> DecodeFlags(const LeafTable& capture, const Identity& identity);

// Whether the kernel shows the flag in /proc/cpuinfo (it keeps some bits without showing them).
bool KernelShows(std::string_view flag);

// The AVX10 version leaf 0x24 announces, 0 where the processor has no AVX10.
uint32_t DecodeAvx10Version(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
