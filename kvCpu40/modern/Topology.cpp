#include "Topology.h"

namespace kv::modern {

// Not decoded yet.
Topology DecodeTopology(const LeafTable&) { return {}; }

}  // namespace kv::modern
