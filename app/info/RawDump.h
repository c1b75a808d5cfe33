// The CPUID dump of the processors in use, in the form that --dump reads back.
#pragma once

#include <vector>

#include "kvCpu40/platform/SimulatedMachine.h"

namespace info {

// For each processor the library counts, bound to it by the library: leaves 0 to the
// highest standard leaf, and the extended and Transmeta leaves when those levels exist.
std::vector<kv::LeafTable> ReadCpuidDump();

}  // namespace info
