// Frequencies, address widths and the hypervisor a captured processor reports.
#pragma once

#include <string>
#include <string_view>

#include "kvCpu40/modern/Modern.h"

namespace kv::modern {

// Leaf 0x16's clocks, the time-stamp counter's rate of leaf 0x40000010 or 0x15, and where
// leaf 0x16 gives no base clock, the one the processor's name states.
Frequencies DecodeFrequencies(const LeafTable& capture, const Identity& identity);
// The clock a processor's name states ("Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz": 3400;
// "Intel(R) Pentium(R) 4 CPU 1700MHz": 1700) in MHz; 0 where it states none.
uint32_t ClockOfName(std::string_view name);
// The time-stamp counter's rate a hypervisor states (leaf 0x40000010), 0 where none does.
uint32_t DecodeHypervisorTscKilohertz(const LeafTable& capture, const Identity& identity);
AddressBits DecodeAddressBits(const LeafTable& capture, const Identity& identity);
// The hypervisor's 12-character signature of leaf 0x40000000 ("KVMKVMKVM"), trailing NUL
// bytes dropped; empty without a hypervisor.
std::string DecodeHypervisor(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
