// Where a captured processor sits: APIC identifier, package, core and thread, the counts of
// its package and the hybrid core type.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/Topology.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

using Leaves = std::vector<std::pair<LeafKey, TCpuidRegisters>>;

constexpr uint32_t kHtt = 1u << 28;  // leaf 1 EDX

LeafTable Capture(const std::string& vendor, uint32_t maxStandard, TCpuidRegisters leaf1, const Leaves& leaves,
                  uint32_t maxExtended = 0) {
    LeafTable capture;
    capture[0] = VendorLeaf(vendor);
    capture[0].Eax = maxStandard;
    capture[1] = leaf1;
    if (maxExtended != 0) capture[0x80000000] = TCpuidRegisters{maxExtended, 0, 0, 0};
    for (const auto& [key, registers] : leaves) capture[key] = registers;
    return capture;
}

// APIC, package, core, thread; threads a core, cores and logical processors a package; type.
Topology Expect(uint32_t apic, uint32_t package, uint32_t core, uint32_t thread, uint32_t threads, uint32_t cores,
                uint32_t logical, CoreType type = CoreType::None) {
    return Topology{apic, package, core, thread, threads, cores, logical, type};
}

std::vector<LeafTable> Dump(const std::string& path) {
    return ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/" + path);
}

// Haswell i7-4770 (leaf 0xB: 2 threads a core, 8 a package; APIC identifiers 0-7) and Ryzen 5
// 3600 (leaf 0xB: 12 a package; two core complexes at APIC identifiers 0-5 and 8-13).
TEST(ModernTopology, Samples) {
    const std::vector<LeafTable> haswell = Dump("dumps/intel-core-i7-4770-306c3.txt");
    EXPECT_EQ(Decoded(DecodeTopology, haswell.at(0)), Expect(0, 0, 0, 0, 2, 4, 8));
    EXPECT_EQ(Decoded(DecodeTopology, haswell.at(5)), Expect(5, 0, 2, 1, 2, 4, 8));
    const std::vector<LeafTable> zen2 = Dump("dumps/amd-ryzen5-3600-870f10.txt");
    EXPECT_EQ(Decoded(DecodeTopology, zen2.at(0)), Expect(0, 0, 0, 0, 2, 6, 12));
    EXPECT_EQ(Decoded(DecodeTopology, zen2.at(11)), Expect(13, 0, 6, 1, 2, 6, 12));
}

// Leaf 0x1F before 0xB; an x2APIC identifier wider than leaf 1's 8 bits; a level above the
// cores (a die) gives the package.
TEST(ModernTopology, ExtendedTopologyLeaves) {
    const Leaves x2apic = {
        {{0xB, 0}, {1, 2, 0x100, 0x1235} },
        {{0xB, 1}, {6, 40, 0x201, 0x1235}}
    };
    EXPECT_EQ(Decoded(DecodeTopology, Capture("GenuineIntel", 0xB, {0x50654, 0x35000000, 0, kHtt}, x2apic)),
              Expect(0x1235, 0x48, 0x1A, 1, 2, 20, 40));
    const Leaves dies = {
        {{0xB, 0},  {1, 2, 0x100, 3}    },
        {{0xB, 1},  {4, 16, 0x201, 3}   },
        {{0x1F, 0}, {1, 2, 0x100, 0x13} },
        {{0x1F, 1}, {4, 16, 0x201, 0x13}},
        {{0x1F, 2}, {5, 32, 0x502, 0x13}}
    };
    EXPECT_EQ(Decoded(DecodeTopology, Capture("GenuineIntel", 0x1F, {0x806F8, 0, 0, kHtt}, dies)),
              Expect(0x13, 0, 9, 1, 2, 16, 32));
}

// Without a usable leaf 0xB: leaf 4 EAX[31:26] counts the cores, leaf 1 EBX[23:16] the logical
// processors (with the hyper-threading bit).
TEST(ModernTopology, Leaf4AndLeaf1) {
    const struct {
        const char* what;
        uint32_t maxStandard;
        TCpuidRegisters leaf1;
        Leaves leaves;
        Topology expected;
    } cases[] = {
        {"Core 2 Quad",                                              0xA, {0x6FB, 0x03040800, 0, kHtt},   {{4, {0x0C000121, 0, 0, 0}}}, Expect(3, 0, 3, 0, 1, 4, 4)},
        {"Pentium 4 with hyper-threading, no leaf 4",                2,   {0xF29, 0x01020800, 0, kHtt},   {},                           Expect(1, 0, 0, 1, 2, 1, 2)},
        {"Atom D425: one core, two threads",
         0xA,                                                             {0x106CA, 0x01020800, 0, kHtt},
         {{4, {0x00004121, 0, 0, 0}}},
         Expect(1,                                                                                                                                0, 0, 1, 2, 1, 2)},
        {"leaf 0xB with the thread level only (Eden X4) falls back",
         0xD,                                                             {0x6FE, 0x02040800, 0, kHtt},
         {{4, {0x0C000121, 0, 0, 0}}, {{0xB, 0}, {0, 1, 0x100, 2}}},
         Expect(2,                                                                                                                                0, 2, 0, 1, 4, 4)},
        {"no hyper-threading bit: leaf 1 EBX[23:16] is not a count",
         4,                                                               {0x6FB, 0x03040800, 0, 0},
         {{4, {0x04000121, 0, 0, 0}}},
         Expect(3,                                                                                                                                1, 1, 0, 1, 2, 2)},
        {"single core without any of these leaves",                  1,   {0x673, 0, 0, 0},               {},                           Expect(0, 0, 0, 0, 1, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded(DecodeTopology, Capture("GenuineIntel", c.maxStandard, c.leaf1, c.leaves)), c.expected)
            << c.what;
}

// AMD before leaf 0xB: 0x80000008 ECX counts the logical processors of the package and sizes
// their APIC identifiers; from Zen on 0x8000001E counts the threads of a core (on Bulldozer the
// same field counts the cores of a compute unit).
TEST(ModernTopology, AmdLeaves) {
    constexpr uint32_t kTopologyExtensions = 1u << 22;
    const struct {
        const char* what;
        uint32_t leaf1Eax;
        uint32_t apic;
        Leaves leaves;
        uint32_t maxExtended;
        Topology expected;
    } cases[] = {
        {"Athlon 64 X2",                                     0x40FB2, 1, {{0x80000008, {0, 0, 0x01, 0}}}, 0x80000018, Expect(1, 0, 1, 0, 1, 2, 2) },
        {"Opteron 2344: 4 cores, 2 identifier bits",
         0x100F2A,                                                    5,
         {{0x80000008, {0, 0, 0x2003, 0}}},
         0x8000001B,                                                                                                  Expect(5, 1, 1, 0, 1, 4, 4) },
        {"Ryzen 7 1700X",
         0x800F11,                                                    3,
         {{0x80000001, {0, 0, kTopologyExtensions, 0}},
          {0x80000008, {0, 0, 0x400F, 0}},
          {0x8000001E, {3, 0x100, 0, 0}}},
         0x8000001F,                                                                                                  Expect(3, 0, 1, 1, 2, 8, 16)},
        {"FX-8150: 0x8000001E EBX counts cores of a module",
         0x600F12,                                                    2,
         {{0x80000001, {0, 0, kTopologyExtensions, 0}},
          {0x80000008, {0, 0, 0x4007, 0}},
          {0x8000001E, {0x12, 0x100, 0, 0}}},
         0x8000001E,                                                                                                  Expect(2, 0, 2, 0, 1, 8, 8) },
        {"0x80000008 beyond the extended range",
         0x40FB2,                                                     1,
         {{0x80000008, {0, 0, 0x01, 0}}},
         0x80000006,                                                                                                  Expect(1, 1, 0, 0, 1, 1, 1) }, // one logical processor a package: the package is the APIC identifier
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded(DecodeTopology,
                          Capture("AuthenticAMD", 1, {c.leaf1Eax, c.apic << 24, 0, 0}, c.leaves, c.maxExtended)),
                  c.expected)
            << c.what;
}

// Hybrid processors (leaf 7 EDX bit 15) name the core type in leaf 0x1A; efficiency cores
// without a level-3 cache are the low-power ones. No leaf counts the cores of each type.
TEST(ModernTopology, HybridCoreTypes) {
    constexpr uint32_t kHybrid = 1u << 15;
    const TCpuidRegisters level3 = {0x163, 0x02C0003F, 0x3FFF, 4};
    const struct {
        const char* what;
        uint32_t leaf7Edx;
        uint32_t coreType;
        bool withLevel3;
        const char* expected;
    } cases[] = {
        {"performance",                        kHybrid, 0x40, true,  "performance"         },
        {"efficiency",                         kHybrid, 0x20, true,  "efficiency"          },
        {"efficiency without a level-3 cache", kHybrid, 0x20, false, "low-power efficiency"},
        {"leaf 0x1A without the hybrid bit",   0,       0x20, true,  ""                    },
        {"an unknown core type",               kHybrid, 0x10, true,  ""                    },
    };
    for (const auto& c : cases) {
        Leaves leaves = {
            {{0xB, 0}, {1, 1, 0x100, 0x40}         },
            {{0xB, 1}, {7, 18, 0x201, 0x40}        },
            {{4, 0},   {0x121, 0x01C0003F, 0x3F, 0}},
            {7,        {0, 0, 0, c.leaf7Edx}       },
            {0x1A,     {c.coreType << 24, 0, 0, 0} }
        };
        if (c.withLevel3)
            leaves.push_back({
                {4, 1},
                level3
            });
        const Topology topology = Decoded(DecodeTopology, Capture("GenuineIntel", 0x1F, {0xA06A4, 0, 0, kHtt}, leaves));
        EXPECT_EQ(CoreTypeName(topology.coreType), c.expected) << c.what;
        EXPECT_EQ(topology.coresPerPackage, c.leaf7Edx != 0 ? 0u : 18u) << c.what;
        EXPECT_EQ(topology.logicalPerPackage, 18u) << c.what;
    }
}

// Meteor Lake: performance cores, efficiency cores and the low-power efficiency cores of the
// SoC tile, whose caches end at level 2.
TEST(ModernTopology, HybridDump) {
    const std::vector<LeafTable> processors = Dump("libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test");
    ASSERT_EQ(processors.size(), 18u);
    EXPECT_EQ(Decoded(DecodeTopology, processors[0]), Expect(32, 0, 16, 0, 2, 0, 18, CoreType::Performance));
    EXPECT_EQ(Decoded(DecodeTopology, processors[2]).coreType, CoreType::Efficiency);
    EXPECT_EQ(Decoded(DecodeTopology, processors[17]), Expect(66, 0, 33, 0, 1, 0, 18, CoreType::LowPowerEfficiency));
}

// Ryzen AI 7 PRO 350 (AMD: 4 Zen 5 and 4 Zen 5c cores, 16 threads): 0x80000026 gives each
// core's type; the package's counts stay those of 0x80000008, which counts both designs.
TEST(ModernTopology, AmdHybridDump) {
    const std::vector<LeafTable> processors = Dump("libcpuid/amd/zen5/amd-ryzen-ai-7-pro-350-with-radeon-860m.test");
    ASSERT_EQ(processors.size(), 16u);
    EXPECT_EQ(Decoded(DecodeTopology, processors[0]), Expect(0, 0, 0, 0, 2, 8, 16, CoreType::Performance));
    EXPECT_EQ(Decoded(DecodeTopology, processors[3]), Expect(3, 0, 1, 1, 2, 8, 16, CoreType::Efficiency));
    size_t efficiency = 0;
    for (const LeafTable& processor : processors)
        efficiency += Decoded(DecodeTopology, processor).coreType == CoreType::Efficiency;
    EXPECT_EQ(efficiency, 8u);
    // A Zen 2 of one design answers no core type.
    EXPECT_EQ(Decoded(DecodeTopology, Dump("dumps/amd-ryzen5-3600-870f10.txt")[0]).coreType, CoreType::None);
}

}  // namespace
}  // namespace kv::modern
