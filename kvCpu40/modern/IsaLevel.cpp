#include "IsaLevel.h"

namespace kv::modern {

// Not decoded yet.
std::string DecodeIsaLevel(const LeafTable&) { return {}; }

}  // namespace kv::modern
