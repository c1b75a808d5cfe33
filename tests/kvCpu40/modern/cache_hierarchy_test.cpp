// The cache hierarchy of a capture: leaf 4, 0x8000001D, the extended leaves 0x80000005/6 and
// the descriptors of leaf 2, with the sharing and the instances of each cache.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/CacheHierarchy.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

constexpr CacheType D = CacheType::Data;
constexpr CacheType I = CacheType::Instruction;
constexpr CacheType U = CacheType::Unified;
constexpr CacheType T = CacheType::Trace;

using Leaves = std::vector<std::pair<LeafKey, TCpuidRegisters>>;

// A capture of the vendor with the highest standard and extended leaves given, the family,
// model and stepping of leaf 1 EAX, and the other leaves.
LeafTable Capture(const std::string& vendor, uint32_t maxStandard, uint32_t leaf1Eax, const Leaves& leaves,
                  uint32_t maxExtended = 0) {
    LeafTable capture;
    capture[0] = VendorLeaf(vendor);
    capture[0].Eax = maxStandard;
    capture[1] = TCpuidRegisters{leaf1Eax, 0, 0, 0};
    if (maxExtended != 0) capture[0x80000000] = TCpuidRegisters{maxExtended, 0, 0, 0};
    for (const auto& [key, registers] : leaves) capture[key] = registers;
    return capture;
}

// Level, type, KiB, ways, line, sets; sharing unknown.
CacheLevel Cache(uint32_t level, CacheType type, uint32_t sizeKiB, uint32_t ways, uint32_t lineBytes, uint32_t sets,
                 uint32_t sharedBy = 0, uint32_t instances = 0) {
    return CacheLevel{level, type, sizeKiB, ways, lineBytes, sets, sharedBy, instances};
}

std::vector<LeafTable> Dump(const std::string& path) {
    return ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/" + path);
}

// Leaf 4 sub-leaves as the Haswell i7-4770 gives them: 8 threads, 2 a core.
TEST(ModernCaches, HaswellSample) {
    const std::vector<LeafTable> processors = Dump("dumps/intel-core-i7-4770-306c3.txt");
    ASSERT_EQ(processors.size(), 8u);
    const std::vector<CacheLevel> expected = {
        Cache(1, D, 32, 8, 64, 64, 2, 4),
        Cache(1, I, 32, 8, 64, 64, 2, 4),
        Cache(2, U, 256, 8, 64, 512, 2, 4),
        Cache(3, U, 8192, 16, 64, 8192, 8, 1),
    };
    for (const LeafTable& processor : processors) EXPECT_EQ(Decoded(DecodeCaches, processor), expected);
}

// 0x8000001D on the Ryzen 5 3600: two core complexes of 3 cores (6 threads) share a level-3
// cache each. 0x80000005/6 tell the same sizes without the sharing.
TEST(ModernCaches, Zen2Sample) {
    const std::vector<LeafTable> processors = Dump("dumps/amd-ryzen5-3600-870f10.txt");
    ASSERT_EQ(processors.size(), 12u);
    EXPECT_EQ(Decoded(DecodeCaches, processors[0]), (std::vector<CacheLevel>{
                                                        Cache(1, D, 32, 8, 64, 64, 2, 6),
                                                        Cache(1, I, 32, 8, 64, 64, 2, 6),
                                                        Cache(2, U, 512, 8, 64, 1024, 2, 6),
                                                        Cache(3, U, 16384, 16, 64, 16384, 6, 2),
                                                    }));
}

// Real dumps where the sharing or the level list is the point: a level-4 cache; a level-2
// cache of four cores whose APIC identifiers step by 2; a module of two cores sharing the
// instruction cache (Bulldozer).
TEST(ModernCaches, SharingAndLevel4OfCollectedDumps) {
    const struct {
        const char* file;
        std::vector<CacheLevel> expected;
    } cases[] = {
        {"libcpuid/intel/x86-64/haswell/intel-core-i7-5775c-cpu.test",
         {Cache(1, D, 32, 8, 64, 64, 2, 4), Cache(1, I, 32, 8, 64, 64, 2, 4), Cache(2, U, 256, 8, 64, 512, 2, 4),
          Cache(3, U, 6144, 12, 64, 8192, 8, 1), Cache(4, U, 131072, 16, 64, 8192, 8, 1)}},
        {"libcpuid/intel/x86-atom/gracemont/intel-core-3-n355.test",
         {Cache(1, D, 32, 8, 64, 64, 1, 8), Cache(1, I, 64, 8, 64, 128, 1, 8), Cache(2, U, 2048, 16, 64, 2048, 4, 2),
          Cache(3, U, 6144, 12, 64, 8192, 8, 1)}                                         },
        {"libcpuid/amd/bulldozer/amd-fx-8150-eight-core-processor.test",
         {Cache(1, D, 16, 4, 64, 64, 1, 8), Cache(1, I, 64, 2, 64, 512, 2, 4), Cache(2, U, 2048, 16, 64, 2048, 2, 4),
          Cache(3, U, 8192, 64, 64, 2048, 8, 1)}                                         },
    };
    for (const auto& c : cases) EXPECT_EQ(Decoded(DecodeCaches, Dump(c.file).at(0)), c.expected) << c.file;
}

// Processors without leaf 4 are described by the descriptors of leaf 2.
TEST(ModernCaches, Leaf2Descriptors) {
    const struct {
        const char* what;
        uint32_t leaf1Eax;
        Leaves leaves;
        std::vector<CacheLevel> expected;
    } cases[] = {
        {"Pentium III: 0x08, 0x0C, 0x43; data before instruction",
         0x673,                                                                     {{2, {0x03020101, 0, 0, 0x0C040843}}},
         {Cache(1, D, 16, 4, 32, 128), Cache(1, I, 16, 4, 32, 128), Cache(2, U, 512, 4, 32, 4096)}                                                                                       },
        {"Pentium 4: 0x66, 0x5B, 0x50, 0x7A and the trace cache 0x70",
         0xF24,                                                                     {{2, {0x665B5001, 0, 0, 0x007A7000}}},
         {Cache(1, D, 8, 4, 64, 32), Cache(1, T, 12, 8, 0, 0), Cache(2, U, 256, 8, 64, 512)}                                                                                             },
        {"0x49 on family 15 model 6 is a level-3 cache",
         0xF64,                                                                     {{2, {0x00004901, 0, 0, 0}}},
         {Cache(3, U, 4096, 16, 64, 4096)}                                                                                                                                               },
        {"0x49 elsewhere is a level-2 cache",                                0x6F6, {{2, {0x00004901, 0, 0, 0}}},                                       {Cache(2, U, 4096, 16, 64, 4096)}},
        {"a register with bit 31 set holds no descriptors",
         0x6F6,                                                                     {{2, {0x00000001, 0x8000002C, 0, 0x00000030}}},
         {Cache(1, I, 32, 8, 64, 64)}                                                                                                                                                    },
        {"AL = 2: the second execution (sub-leaf 1) holds more descriptors",
         0x6F6,                                                                     {{{2, 0}, {0x00002C02, 0, 0, 0}}, {{2, 1}, {0x00007D02, 0, 0, 0}}},
         {Cache(1, D, 32, 8, 64, 64), Cache(2, U, 2048, 8, 64, 4096)}                                                                                                                    },
        {"0xFF without leaf 4: no cache is described",                       0x6F6, {{2, {0x00FF0001, 0, 0, 0}}},                                       {}                               },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded(DecodeCaches, Capture("GenuineIntel", 2, c.leaf1Eax, c.leaves)), c.expected) << c.what;
}

// Leaf 2 sends the reader to leaf 4, which knows no trace cache: the trace cache still comes
// from leaf 2, the rest from leaf 4.
TEST(ModernCaches, Descriptor0xFFReadsLeaf4AndKeepsTheTraceCache) {
    const LeafTable capture = Capture("GenuineIntel", 4, 0xF41,
                                      {
                                          {2,      {0x00FF7001, 0, 0, 0x00000066}         },
                                          {{4, 0}, {0x00000121, 0x01C0003F, 0x0000001F, 0}},
                                          {{4, 1}, {0x00000143, 0x01C0003F, 0x000007FF, 0}}
    });
    EXPECT_EQ(Decoded(DecodeCaches, capture),
              (std::vector<CacheLevel>{Cache(1, D, 16, 8, 64, 32, 1, 1), Cache(1, T, 12, 8, 0, 0),
                                       Cache(2, U, 1024, 8, 64, 2048, 1, 1)}));
}

TEST(ModernCaches, FullyAssociativeCachesHaveNoWays) {
    // Leaf 4 EAX bit 9; 0x80000005 ways 0xFF; 0x80000006 code 0xF.
    const LeafTable intel = Capture("GenuineIntel", 4, 0x6F6,
                                    {
                                        {{4, 0}, {0x00000223, 0x3FC0003F, 0, 0}}
    });
    EXPECT_EQ(Decoded(DecodeCaches, intel), std::vector<CacheLevel>{Cache(1, U, 16, 0, 64, 1, 1, 1)});
    const LeafTable amd =
        Capture("AuthenticAMD", 1, 0x20F32,
                {
                    {0x80000005, {0, 0, 0x10FF0140, 0x10020140}},
                    {0x80000006, {0, 0, 0x0100F040, 0}         }
    },
                0x80000006);
    EXPECT_EQ(
        Decoded(DecodeCaches, amd),
        (std::vector<CacheLevel>{Cache(1, D, 16, 0, 64, 1), Cache(1, I, 16, 2, 64, 128), Cache(2, U, 256, 0, 64, 1)}));
}

// Phenom II: 0x80000005 (64 KiB, 2 ways), 0x80000006 ECX (512 KiB, code 8: 16 ways) and EDX
// (12 units of 512 KiB, code 0xB: 48 ways). The same capture with the topology-extensions bit
// reads 0x8000001D first; its one sub-leaf leaves the other levels to the extended leaves.
TEST(ModernCaches, ExtendedLeavesUnlessTopologyExtensionsAreSet) {
    const Leaves leaves = {
        {0x80000005,      {0, 0, 0x40020140, 0x40020140}         },
        {0x80000006,      {0, 0, 0x02008140, 0x0030B140}         },
        {{0x8000001D, 0}, {0x00000121, 0x00C0003F, 0x0000003F, 0}}
    };
    LeafTable capture = Capture("AuthenticAMD", 5, 0x100F42, leaves, 0x8000001D);
    EXPECT_EQ(Decoded(DecodeCaches, capture),
              (std::vector<CacheLevel>{Cache(1, D, 64, 2, 64, 512), Cache(1, I, 64, 2, 64, 512),
                                       Cache(2, U, 512, 16, 64, 512), Cache(3, U, 6144, 48, 64, 2048)}));
    capture[0x80000001].Ecx = 1u << 22;
    EXPECT_EQ(Decoded(DecodeCaches, capture),
              (std::vector<CacheLevel>{Cache(1, D, 16, 4, 64, 64, 1, 1), Cache(1, I, 64, 2, 64, 512),
                                       Cache(2, U, 512, 16, 64, 512), Cache(3, U, 6144, 48, 64, 2048)}));
}

// The VIA C3 of models 7 and 8 report the level-2 cache in the level-1 layout. Centaur (the
// Nano and its successors) and Zhaoxin read leaf 4 where it answers, which tells how many cores
// share a cache, and the extended leaves for the levels leaf 4 does not give.
TEST(ModernCaches, CentaurAndZhaoxin) {
    const Leaves extended = {
        {0x80000005, {0, 0, 0x40040120, 0x40040120}},
        {0x80000006, {0, 0, 0x40040120, 0}         }
    };
    EXPECT_EQ(Decoded(DecodeCaches, Capture("CentaurHauls", 1, 0x689, extended, 0x80000006)),
              (std::vector<CacheLevel>{Cache(1, D, 64, 4, 32, 512), Cache(1, I, 64, 4, 32, 512),
                                       Cache(2, U, 64, 4, 32, 512)}));
    const Leaves leaf4 = {
        {0x80000006, {0, 0, 0x0080A140, 0}            },
        {{4, 0},     {0x0C000121, 0x01C0003F, 0x3F, 0}}
    };
    EXPECT_EQ(Decoded(DecodeCaches, Capture("CentaurHauls", 1, 0x6A9, leaf4, 0x80000006)),
              std::vector<CacheLevel>{Cache(2, U, 128, 32, 64, 64)})
        << "no leaf 4 below the highest standard leaf";
    // Four cores (leaf 4 EAX[31:26] = 3), each with its own level-1 cache.
    for (const char* vendor : {"CentaurHauls", "  Shanghai  "})
        EXPECT_EQ(Decoded(DecodeCaches, Capture(vendor, 4, 0x7B1, leaf4, 0x80000006)),
                  (std::vector<CacheLevel>{Cache(1, D, 32, 8, 64, 64, 1, 4), Cache(2, U, 128, 32, 64, 64)}))
            << vendor;
}

TEST(ModernCaches, NothingEnumeratedNothingListed) {
    EXPECT_TRUE(Decoded(DecodeCaches, LeafTable{}).empty());
    EXPECT_TRUE(Decoded(DecodeCaches, Capture("CyrixInstead", 1, 0x520, {})).empty());
    // Leaf 4 listed beyond the highest standard leaf is not read.
    EXPECT_TRUE(Decoded(DecodeCaches, Capture("GenuineIntel", 1, 0x6F6,
                                              {
                                                  {{4, 0}, {0x121, 0x01C0003F, 0x3F, 0}}
    }))
                    .empty());
    // Code 9 sends the reader to 0x8000001D, which this hypervisor leaves empty: the level-3
    // cache is not described (an EPYC of family 26 under a hypervisor).
    const Leaves epyc = {
        {0x80000001, {0, 0, 1u << 22, 0}           },
        {0x80000006, {0, 0, 0x04006140, 0x0FE09140}}
    };
    EXPECT_EQ(Decoded(DecodeCaches, Capture("AuthenticAMD", 0xD, 0xB00F21, epyc, 0x80000021)),
              std::vector<CacheLevel>{Cache(2, U, 1024, 8, 64, 2048)});
    // A disabled level-2 cache (code 0) and an absent level 3.
    EXPECT_TRUE(Decoded(DecodeCaches, Capture("AuthenticAMD", 1, 0x20F32,
                                              {
                                                  {0x80000006, {0, 0, 0x02000140, 0}}
    },
                                              0x80000006))
                    .empty());
}

// On a hybrid processor the sharing count of leaf 4 spans the identifiers of both core types:
// only what one core or the whole package shares is counted.
TEST(ModernCaches, HybridInstancesOnlyWhereTheyAreKnown) {
    const std::vector<LeafTable> processors =
        Dump("libcpuid/intel/x86-64/golden-cove/12th-gen-intel-core-i3-1220p.test");
    EXPECT_EQ(
        Decoded(DecodeCaches, processors.at(0)),
        (std::vector<CacheLevel>{Cache(1, D, 48, 12, 64, 64, 2, 0), Cache(1, I, 32, 8, 64, 64, 2, 0),
                                 Cache(2, U, 1280, 10, 64, 2048, 0, 0), Cache(3, U, 12288, 12, 64, 16384, 12, 1)}));
}

// A dump that records only sub-leaf 0 of leaf 4 or 0x8000001D: the older leaves give the levels
// beyond it. Real dumps cut so, against the makers' data: the Core 2 Quad Q6600 (32 KiB 8-way
// L1 caches, 4 MiB 16-way L2 per die; leaf 2) and the FX-8150 (16 KiB 4-way L1d, 64 KiB 2-way
// L1i, 2 MiB 16-way L2, 8 MiB 64-way L3; 0x80000005 and 0x80000006).
TEST(ModernCaches, OlderLeavesGiveTheLevelsOfACutEnumeration) {
    struct Size {
        uint32_t level;
        CacheType type;
        uint32_t sizeKiB;
        uint32_t ways;
        uint32_t lineBytes;
        bool operator==(const Size&) const = default;
    };
    const struct {
        const char* file;
        uint32_t leaf;
        std::vector<Size> sizes;
    } cases[] = {
        {"libcpuid/intel/x86-64/core/intel-core2-quad-cpu-q6600.test",
         4,          {{1, D, 32, 8, 64}, {1, I, 32, 8, 64}, {2, U, 4096, 16, 64}}                      },
        {"libcpuid/amd/bulldozer/amd-fx-8150-eight-core-processor.test",
         0x8000001D, {{1, D, 16, 4, 64}, {1, I, 64, 2, 64}, {2, U, 2048, 16, 64}, {3, U, 8192, 64, 64}}},
    };
    for (const auto& c : cases) {
        LeafTable whole = Dump(c.file).at(0);
        LeafTable cut = whole;
        std::erase_if(cut,
                      [&](const auto& record) { return record.first.leaf == c.leaf && record.first.subLeaf != 0; });
        ASSERT_NE(cut.size(), whole.size()) << c.file;
        for (const LeafTable* capture : {&whole, &cut}) {
            std::vector<Size> sizes;
            for (const CacheLevel& cache : Decoded(DecodeCaches, *capture))
                sizes.push_back({cache.level, cache.type, cache.sizeKiB, cache.ways, cache.lineBytes});
            EXPECT_EQ(sizes, c.sizes) << c.file << (capture == &cut ? ", cut" : ", whole");
        }
    }
}

}  // namespace
}  // namespace kv::modern
