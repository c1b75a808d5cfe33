// Simulated processors for the capability tests: a vendor string, a signature and the
// feature registers, each processor of a machine alike unless a test changes it.
#pragma once

#include <cstdint>
#include <memory>

#include "tests/support/Machines.h"
#include "tests/support/VendorLeaf.h"

namespace kv::testing {

struct SimCpu {
    const char* Vendor = "GenuineIntel";
    uint32_t MaxStandard = 1;
    uint32_t Signature = 0x673;  // leaf 1 EAX
    uint32_t Ebx1 = 0, Ecx1 = 0, Edx1 = 0;
    uint32_t Edx3 = 0, Ecx3 = 0;
    uint32_t MaxExtended = 0;  // leaf 0x80000000 EAX; 0 leaves the level out
    uint32_t Edx81 = 0, Edx87 = 0;
};

// Every leaf is recorded; whether the library may read it is up to the maxima.
inline void Fill(LeafTable& leaves, const SimCpu& cpu) {
    leaves[0] = VendorLeaf(cpu.Vendor);
    leaves[0].Eax = cpu.MaxStandard;
    leaves[1] = {cpu.Signature, cpu.Ebx1, cpu.Ecx1, cpu.Edx1};
    leaves[3] = {0, 0, cpu.Ecx3, cpu.Edx3};
    if (cpu.MaxExtended != 0) leaves[0x80000000u] = {cpu.MaxExtended, 0, 0, 0};
    leaves[0x80000001u] = {0, 0, 0, cpu.Edx81};
    leaves[0x80000007u] = {0, 0, 0, cpu.Edx87};
}

inline std::shared_ptr<SimulatedMachine> UseCpu(const SimCpu& cpu, uint32_t count = 1) {
    return UseMachine(count, [&](LeafTable& leaves, uint32_t) { Fill(leaves, cpu); });
}

inline constexpr const char* kIntel = "GenuineIntel";
inline constexpr const char* kAmd = "AuthenticAMD";
inline constexpr const char* kCyrix = "CyrixInstead";
inline constexpr const char* kTransmeta = "GenuineTMx86";
inline constexpr const char* kUnrecognised = "SomeOtherCPU";

}  // namespace kv::testing
