// The microarchitecture and manufacturing process of a captured processor, from its maker,
// family, model and (where it matters) stepping. Empty texts where not known.
#pragma once

#include "kvCpu40/modern/Modern.h"

namespace kv::modern {

Microarchitecture DecodeMicroarchitecture(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
