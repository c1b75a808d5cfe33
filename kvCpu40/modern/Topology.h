// Where a captured processor sits in its package: APIC identifier, package, core and
// thread, the package's counts and the hybrid core type.
#pragma once

#include "Modern.h"

namespace kv::modern {

Topology DecodeTopology(const LeafTable& capture);

}  // namespace kv::modern
