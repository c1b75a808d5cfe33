#include "CacheHierarchy.h"

namespace kv::modern {

// Not decoded yet.
std::vector<CacheLevel> DecodeCaches(const LeafTable&) { return {}; }

}  // namespace kv::modern
