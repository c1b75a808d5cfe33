#include "Microarchitecture.h"

namespace kv::modern {

// Not decoded yet.
Microarchitecture DecodeMicroarchitecture(const LeafTable&) { return {}; }

}  // namespace kv::modern
