// Every cache level and type a captured processor enumerates.
#pragma once

#include <cstdint>
#include <vector>

#include "kvCpu40/modern/Modern.h"

namespace kv::modern {

// Ordered by level, then data, instruction, unified, trace. Where the leaves say how many
// logical processors share a cache, sharedBy and instancesPerPackage are filled in.
std::vector<CacheLevel> DecodeCaches(const LeafTable& capture, const Identity& identity);

// Whether the processor has a level-3 cache (the low-power efficiency cores of hybrid
// processors have none).
bool HasLevel3Cache(const LeafTable& capture, const Identity& identity);

// For each cache of DecodeCaches, in its order, how many APIC identifiers one instance spans
// (processors whose identifiers agree above the lowest power of two that holds them share
// it); 0 where the leaves do not tell.
std::vector<uint32_t> DecodeCacheSharingIds(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
