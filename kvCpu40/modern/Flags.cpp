#include "Flags.h"

namespace kv::modern {

// Not decoded yet.
std::vector<std::string> DecodeFlags(const LeafTable&) { return {}; }

}  // namespace kv::modern
