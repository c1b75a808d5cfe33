// The one road from processors to a machine: every processor captured once (this machine's,
// or a dump's), each capture decoded once, the machine assembled from them, and every
// processor's modern section completed from the machine. The report, the program's windows
// and the library's own interface all take it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/machine/KernelFacts.h"
#include "kvCpu40/machine/Machine.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/modern/Modern.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

struct MachineReading {
    std::shared_ptr<const std::vector<LeafTable>> captures;  // in the order of machine.processors
    std::vector<modern::ModernInfo> decoded;                 // each completed from the machine
    Machine machine;
    std::optional<ProcessScope> scope;  // where the process stood, when this machine was read
};

// The machine of the captures. kernel, where given, is the kernel's view of the same
// processors: where it groups them differently from their APIC identifiers, its counts stand.
// cpus are the captures' kernel numbers (their places among them where empty); unread the
// processors present that were not read, and unreadPlaces the kernel's places of them, by
// which the machine counts them. facts, where given, are what the kernel found of this
// machine's clocks and flaws.
// xcr0, where given, is the operating system's XCR0 on them: each processor's section names
// the register states it enables, and the ISA levels count only those.
MachineReading ReadMachine(std::shared_ptr<const std::vector<LeafTable>> captures,
                           const std::optional<std::vector<KernelProcessor>>& kernel = std::nullopt,
                           std::span<const uint32_t> cpus = {}, std::span<const UnreadProcessor> unread = {},
                           std::span<const KernelProcessor> unreadPlaces = {},
                           const std::optional<KernelFacts>& facts = std::nullopt,
                           std::optional<uint64_t> xcr0 = std::nullopt);

// The platform's machine, read along the whole road, with where the process stood: the
// processors it can read captured once each where they stand now, the others listed, and
// the kernel's view of them where it gives one.
MachineReading ReadMachine(Platform& platform);

// The machine a dump records ("-": standard input), its processors as recorded, under the
// numbers its headers give them. Throws DumpError with one line naming the file where it
// cannot be read or is malformed.
MachineReading ReadDumpMachine(const std::string& path);

}  // namespace kv
