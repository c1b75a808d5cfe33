// Every feature flag CPUID enumerates, named as the Linux kernel names them in
// /proc/cpuinfo and listed in the kernel's order.
#pragma once

#include <string>
#include <vector>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv::modern {

std::vector<std::string> DecodeFlags(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
