#include "Frequencies.h"

namespace kv::modern {

// Not decoded yet.
Frequencies DecodeFrequencies(const LeafTable&) { return {}; }
AddressBits DecodeAddressBits(const LeafTable&) { return {}; }
std::string DecodeHypervisor(const LeafTable&) { return {}; }

}  // namespace kv::modern
