// A two-socket server of 384 logical processors, made from a real processor's recorded answers:
// the Ryzen 7 9800X3D's (tests/data/libcpuid), one core complex of 8 cores with 2 threads each,
// repeated as 12 complexes a package and 2 packages. Every processor's APIC identifiers and the
// package counts of its topology leaves are rewritten as such a server enumerates them; the rest
// of each processor's answers are the recorded ones. Processors are numbered as Linux numbers
// them: the first threads of package 0, of package 1, then the second threads.
#pragma once

#include <string>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"

namespace kv::test {

inline constexpr unsigned kServerPackages = 2;
inline constexpr unsigned kServerComplexes = 12;  // a package's
inline constexpr unsigned kServerComplexCores = 8;
inline constexpr unsigned kServerThreads = 2;  // a core's

// dataFolder is tests/data.
std::vector<LeafTable> ServerProcessors(const std::string& dataFolder);

}  // namespace kv::test
