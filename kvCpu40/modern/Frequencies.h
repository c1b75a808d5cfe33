// Frequencies, address widths and the hypervisor a captured processor reports.
#pragma once

#include <string>

#include "kvCpu40/modern/Modern.h"

namespace kv::modern {

Frequencies DecodeFrequencies(const LeafTable& capture, const Identity& identity);
// The time-stamp counter's rate a hypervisor states (leaf 0x40000010), 0 where none does.
uint32_t DecodeHypervisorTscKilohertz(const LeafTable& capture, const Identity& identity);
AddressBits DecodeAddressBits(const LeafTable& capture, const Identity& identity);
// The hypervisor's 12-character signature of leaf 0x40000000 ("KVMKVMKVM"), trailing NUL
// bytes dropped; empty without a hypervisor.
std::string DecodeHypervisor(const LeafTable& capture, const Identity& identity);

}  // namespace kv::modern
