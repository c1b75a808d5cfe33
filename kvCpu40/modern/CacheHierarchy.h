// Every cache level and type a captured processor enumerates.
#pragma once

#include <vector>

#include "Modern.h"

namespace kv::modern {

// Ordered by level, then data, instruction, unified, trace.
std::vector<CacheLevel> DecodeCaches(const LeafTable& capture);

}  // namespace kv::modern
