// Where a captured processor sits in its package: APIC identifier, package, core and
// thread, the package's counts and the hybrid core type.
#pragma once

#include <cstdint>

#include "kvCpu40/modern/Modern.h"

namespace kv::modern {

Topology DecodeTopology(const LeafTable& capture, const Identity& identity);

// How the package lays out the APIC identifiers of its logical processors: the low
// smtShift bits number the threads of a core, the low packageShift bits the logical
// processors of the package. Counts are 0 where the capture does not tell them.
struct PackageLayout {
    uint32_t apicId = 0;
    uint32_t smtShift = 0;
    uint32_t packageShift = 0;
    uint32_t threadsPerCore = 0;
    uint32_t coresPerPackage = 0;
    uint32_t logicalPerPackage = 0;
    bool hybrid = false;  // cores of more than one type: the counts of a core type are not known
};
PackageLayout DecodePackageLayout(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
