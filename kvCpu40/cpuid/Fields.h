// The register fields of the CPUID leaves the library decodes, each named once with its bit
// range, one namespace per leaf (leaf numbers in hex: leafB is leaf 0xB). A field reads its own
// register of a leaf's registers, or the same bits of a raw register value; both fold to a
// shift and a mask.
#pragma once

#include <cstdint>

#include "kvCpu40/cpuid/Registers.h"

namespace kv {

enum class Register : uint8_t { Eax, Ebx, Ecx, Edx };

constexpr uint32_t RegisterOf(const TCpuidRegisters& registers, Register reg) {
    switch (reg) {
        case Register::Eax: return registers.Eax;
        case Register::Ebx: return registers.Ebx;
        case Register::Ecx: return registers.Ecx;
        case Register::Edx: return registers.Edx;
    }
    return 0;
}

// Bits low to high, both included, of one register.
class Field {
public:
    consteval Field(Register reg, unsigned low, unsigned high)
        : reg_(reg), low_(static_cast<uint8_t>(low)), width_(static_cast<uint8_t>(high - low + 1)) {
        if (low > high || high > 31) throw "a field lies within one 32-bit register";
    }

    constexpr uint32_t Of(uint32_t value) const {
        return width_ == 32 ? value : (value >> low_) & ((uint32_t{1} << width_) - 1);
    }
    constexpr uint32_t Of(const TCpuidRegisters& registers) const { return Of(RegisterOf(registers, reg_)); }

private:
    Register reg_;
    uint8_t low_;
    uint8_t width_;
};

namespace fields {

using enum Register;

// Version information and the processor's place in its package.
namespace leaf1 {
inline constexpr uint32_t kLeaf = 1;
inline constexpr Field kStepping{Eax, 0, 3};
inline constexpr Field kModel{Eax, 4, 7};
inline constexpr Field kFamily{Eax, 8, 11};
inline constexpr Field kType{Eax, 12, 13};
inline constexpr Field kExtendedModel{Eax, 16, 19};
inline constexpr Field kExtendedFamily{Eax, 20, 27};
// Logical processor identifiers of the package, valid with the hyper-threading flag.
inline constexpr Field kLogicalCount{Ebx, 16, 23};
inline constexpr Field kInitialApicId{Ebx, 24, 31};
}  // namespace leaf1

// Cache and TLB descriptors: the low byte of EAX counts the executions that give them all; a
// register (any of the four) with bit 31 set holds none.
namespace leaf2 {
inline constexpr uint32_t kLeaf = 2;
inline constexpr Field kRounds{Eax, 0, 7};
inline constexpr Field kNoDescriptors{Eax, 31, 31};
}  // namespace leaf2

// Deterministic cache parameters, one sub-leaf per cache until the type is 0; AMD's leaf
// 0x8000001D lays its registers out alike. Counts are stored less one.
namespace leaf4 {
inline constexpr uint32_t kLeaf = 4;
inline constexpr uint32_t kAmdLeaf = 0x8000001D;
inline constexpr Field kCacheType{Eax, 0, 4};  // 0 none, 1 data, 2 instruction, 3 unified
inline constexpr Field kCacheLevel{Eax, 5, 7};
inline constexpr Field kFullyAssociative{Eax, 9, 9};
inline constexpr Field kSharingIdsLessOne{Eax, 14, 25};
inline constexpr Field kCoreIdsLessOne{Eax, 26, 31};
inline constexpr Field kLineBytesLessOne{Ebx, 0, 11};
inline constexpr Field kPartitionsLessOne{Ebx, 12, 21};
inline constexpr Field kWaysLessOne{Ebx, 22, 31};
inline constexpr Field kSetsLessOne{Ecx, 0, 31};
}  // namespace leaf4

// Structured extended features: sub-leaf 0's EAX names the highest sub-leaf.
namespace leaf7 {
inline constexpr uint32_t kLeaf = 7;
inline constexpr Field kHighestSubLeaf{Eax, 0, 31};
}  // namespace leaf7

// Architectural performance monitoring: its version and the general-purpose counters of each
// logical processor.
namespace leafA {
inline constexpr uint32_t kLeaf = 0xA;
inline constexpr Field kVersion{Eax, 0, 7};
inline constexpr Field kCounters{Eax, 8, 15};
}  // namespace leafA

// Extended topology, one sub-leaf per level from the threads of a core up until the level
// type is 0; leaf 0x1F lays its registers out alike, and so does AMD's 0x80000026 its level
// type.
namespace leafB {
inline constexpr uint32_t kLeaf = 0xB;
inline constexpr uint32_t kV2Leaf = 0x1F;
inline constexpr uint32_t kSmtLevel = 1;  // the level type of the threads of a core
// Shifting the x2APIC identifier right by this many bits gives the next level's identifier.
inline constexpr Field kShift{Eax, 0, 4};
inline constexpr Field kCount{Ebx, 0, 15};  // logical processors at this level
inline constexpr Field kLevelType{Ecx, 8, 15};
inline constexpr Field kX2ApicId{Edx, 0, 31};
}  // namespace leafB

// Processor extended state: sub-leaf 1's ECX names the supervisor state components XSAVES
// saves, one bit each (bit 11 the user-mode CET state).
namespace leafD {
inline constexpr uint32_t kLeaf = 0xD;
inline constexpr Field kCetUserState{Ecx, 11, 11};  // of sub-leaf 1
}  // namespace leafD

// SGX enclave page cache sections, from sub-leaf 2 on until the sub-leaf type is 0.
namespace leaf12 {
inline constexpr uint32_t kLeaf = 0x12;
inline constexpr Field kSubLeafType{Eax, 0, 3};
}  // namespace leaf12

// The time-stamp counter's ratio to the core crystal.
namespace leaf15 {
inline constexpr uint32_t kLeaf = 0x15;
inline constexpr Field kDenominator{Eax, 0, 31};
inline constexpr Field kNumerator{Ebx, 0, 31};
inline constexpr Field kCrystalHertz{Ecx, 0, 31};
}  // namespace leaf15

namespace leaf16 {
inline constexpr uint32_t kLeaf = 0x16;
inline constexpr Field kBaseMHz{Eax, 0, 15};
inline constexpr Field kMaxMHz{Ebx, 0, 15};
inline constexpr Field kBusMHz{Ecx, 0, 15};
}  // namespace leaf16

// The core type of a hybrid processor's logical processor that executes the leaf.
namespace leaf1A {
inline constexpr uint32_t kLeaf = 0x1A;
inline constexpr Field kCoreType{Eax, 24, 31};
inline constexpr Field kNativeModelId{Eax, 0, 23};
inline constexpr uint32_t kAtomCoreType = 0x20;
inline constexpr uint32_t kCoreCoreType = 0x40;
}  // namespace leaf1A

// PCONFIG targets, one sub-leaf each until the sub-leaf type is 0.
namespace leaf1B {
inline constexpr uint32_t kLeaf = 0x1B;
inline constexpr Field kSubLeafType{Eax, 0, 11};
}  // namespace leaf1B

// AVX10: the version of the converged vector instruction set.
namespace leaf24 {
inline constexpr uint32_t kLeaf = 0x24;
inline constexpr Field kAvx10Version{Ebx, 0, 7};
}  // namespace leaf24

// The hypervisor's range: its highest leaf and its signature, then the TSC frequency.
namespace leaf40000000 {
inline constexpr uint32_t kLeaf = 0x40000000;
inline constexpr Field kHighestLeaf{Eax, 0, 31};
inline constexpr uint32_t kTscLeaf = 0x40000010;
inline constexpr Field kTscKilohertz{Eax, 0, 31};  // of leaf 0x40000010
// KVM's signature, and its features leaf: the paravirtual clock, at either of its MSR ranges.
inline constexpr char kKvmSignature[] = "KVMKVMKVM";
inline constexpr uint32_t kKvmFeaturesLeaf = 0x40000001;
inline constexpr Field kKvmClock{Eax, 0, 0};
inline constexpr Field kKvmClockNew{Eax, 3, 3};
}  // namespace leaf40000000

// The processor's name: 48 characters in the four registers of three leaves, NUL-padded.
namespace leaf80000002 {
inline constexpr uint32_t kFirstLeaf = 0x80000002;
inline constexpr uint32_t kLastLeaf = 0x80000004;
}  // namespace leaf80000002

// Level-1 caches: ECX the data cache, EDX the instruction cache, both laid out alike.
namespace leaf80000005 {
inline constexpr uint32_t kLeaf = 0x80000005;
inline constexpr Field kLineBytes{Ecx, 0, 7};
inline constexpr Field kWays{Ecx, 16, 23};  // 0xFF: fully associative
inline constexpr Field kSizeKiB{Ecx, 24, 31};
inline constexpr uint32_t kFullyAssociative = 0xFF;
}  // namespace leaf80000005

// Level-2 (ECX) and level-3 (EDX) caches, their ways by the codes of kAssociativityCodes.
namespace leaf80000006 {
inline constexpr uint32_t kLeaf = 0x80000006;
inline constexpr Field kLevel2LineBytes{Ecx, 0, 7};
inline constexpr Field kLevel2Associativity{Ecx, 12, 15};
inline constexpr Field kLevel2SizeKiB{Ecx, 16, 31};
inline constexpr Field kLevel3LineBytes{Edx, 0, 7};
inline constexpr Field kLevel3Associativity{Edx, 12, 15};
inline constexpr Field kLevel3SizeHalfMiB{Edx, 18, 31};  // in units of 512 KiB
}  // namespace leaf80000006

// Address widths and, on AMD and Hygon, the logical processors of the package.
namespace leaf80000008 {
inline constexpr uint32_t kLeaf = 0x80000008;
inline constexpr Field kPhysicalBits{Eax, 0, 7};
inline constexpr Field kVirtualBits{Eax, 8, 15};
inline constexpr Field kLogicalLessOne{Ecx, 0, 7};
inline constexpr Field kApicIdBits{Ecx, 12, 15};  // 0: as many as the count needs
}  // namespace leaf80000008

// AMD's processor topology (with the topology extensions).
namespace leaf8000001E {
inline constexpr uint32_t kLeaf = 0x8000001E;
inline constexpr Field kExtendedApicId{Eax, 0, 31};
// From Zen on the threads of a core, less one; before it the cores of a compute unit.
inline constexpr Field kThreadsPerCoreLessOne{Ebx, 8, 15};
inline constexpr Field kNodesPerPackageLessOne{Ecx, 8, 10};
}  // namespace leaf8000001E

// AMD's extended CPU topology, one sub-leaf per level like leaf 0xB. Sub-leaf 0, the level of
// the threads of a core, gives the type of the core executing it where the package mixes core
// designs.
namespace leaf80000026 {
inline constexpr uint32_t kLeaf = 0x80000026;
inline constexpr Field kHeterogeneousCores{Eax, 30, 30};
inline constexpr Field kCoreType{Ebx, 28, 31};
inline constexpr uint32_t kPerformanceCoreType = 0;
inline constexpr uint32_t kEfficiencyCoreType = 1;
}  // namespace leaf80000026

}  // namespace fields

}  // namespace kv
