// Simulated machines for tests: a few lines build one and put it in place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kvCpu40/platform/SimulatedMachine.h"

namespace kv {

// A machine of count processors; fill sets each processor's leaves. The machine is put in
// place as the current platform, the library root is rebuilt, the log is cleared, and the
// machine is returned.
std::shared_ptr<SimulatedMachine> UseMachine(uint32_t count, const std::function<void(LeafTable&, uint32_t)>& fill);

// A sample dump of tests/data/dumps, put in place.
std::shared_ptr<SimulatedMachine> UseDump(const std::string& file);

// The registers of "CPUID leaf: eax-ebx-ecx-edx" text for compact fixtures.
TCpuidRegisters Regs(uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx);

// Sets leaves 0x80000002..4 (or the given first leaf) to a 48-byte brand text, padded with
// NUL bytes.
void SetBrandString(LeafTable& leaves, const std::string& text, uint32_t firstLeaf = 0x80000002u, int leafCount = 3);

}  // namespace kv
