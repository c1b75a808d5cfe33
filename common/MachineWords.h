// How the programs write what the machine holds: bytes a processor gave as readable text,
// cache sizes and cache names, the same in the report and in the picture.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/cpuid/CacheTables.h"

namespace common {

// Bytes for a terminal or a picture: printable ASCII as it is, bytes 0xA0..0xFF as the
// Latin-1 characters they stand for (in UTF-8), control bytes as \xNN.
std::string Display(const std::string& bytes);

// A size in KiB as people write it: "48 KiB", "1.25 MiB", "30 MiB".
std::string KibText(uint32_t kib);

// "L1d", "L1i", "L2", "L3"; a trace cache "Trace".
std::string CacheName(uint32_t level, kv::CacheType type);

}  // namespace common
