// The ISA level: the x86-64 psABI levels and the classic 32-bit ones, on hand-made
// processors at each boundary and on real dumps.
#include <gtest/gtest.h>

#include <string>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/IsaLevel.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

// Leaf 1 EDX of a Pentium II class processor: fpu, tsc, cx8, cmov, mmx and the rest.
constexpr uint32_t kP6Edx = 0x0183FBFF;
// Each constant ORs in the one below it. A case can then clear a single bit with & ~ and expect
// the level to drop by one step or more.
constexpr uint32_t kSse2Edx = kP6Edx | (1u << 25) | (1u << 26);
// These are the leaf 1 ECX bits for x86-64-v2. kV3Ecx adds the v3 bits, bit 27 among them; the
// "without OSXSAVE" case clears that bit and falls to v2 even though every v4 bit in leaf 7 stays
// set.
constexpr uint32_t kV2Ecx = (1u << 0) | (1u << 9) | (1u << 13) | (1u << 19) | (1u << 20) | (1u << 23);
constexpr uint32_t kV3Ecx = kV2Ecx | (1u << 12) | (1u << 22) | (1u << 27) | (1u << 28) | (1u << 29);
// These are leaf 7 EBX bits. kV4Leaf7Ebx adds the v4 bits, and bit 31 is the one the "without
// AVX512VL" case removes to land on v3.
constexpr uint32_t kV3Leaf7Ebx = (1u << 3) | (1u << 5) | (1u << 8);
constexpr uint32_t kV4Leaf7Ebx = kV3Leaf7Ebx | (1u << 16) | (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31);
// This is leaf 0x80000001 EDX. The "no long mode" case sets it to 0 and drops from v2 bits
// straight to i686, skipping every x86-64 level.
constexpr uint32_t kLongMode = 1u << 29;
// This is leaf 0x80000001 ECX. "v3 without LZCNT" keeps bit 0 alone and reaches only v2, while "v2
// without LAHF" passes 0 and stays at the baseline x86-64.
constexpr uint32_t kLahfLzcnt = (1u << 0) | (1u << 5);

// One hand-made processor holds only the registers the ISA level reads; Capture leaves everything
// else unset or zero.
struct Processor {
    // Capture writes this into leaf 0 EAX, so a case can keep leaf 7 data in the table yet
    // unannounced (6 instead of 7) and expect that data to be ignored.
    uint32_t maxLeaf;
    uint32_t leaf1Eax;
    uint32_t leaf1Ecx;
    uint32_t leaf1Edx;
    uint32_t leaf7Ebx;
    uint32_t extendedEcx;  // leaf 0x80000001; no extended range when both are 0
    uint32_t extendedEdx;
};

// Leaf 0, leaf 1 and leaf 7 are always present in the table. Whether the decoder may read leaf 1
// and leaf 7 depends only on maxLeaf.
LeafTable Capture(const Processor& p) {
    LeafTable capture;
    capture[0] = VendorLeaf("GenuineIntel");
    // This runs after VendorLeaf and overwrites only EAX, so the vendor string in the other
    // registers stays.
    capture[0].Eax = p.maxLeaf;
    capture[1] = TCpuidRegisters{p.leaf1Eax, 0, p.leaf1Ecx, p.leaf1Edx};
    capture[7] = TCpuidRegisters{0, p.leaf7Ebx, 0, 0};
    // When both extended registers are zero, no 0x80000000 entry is made at all. The decoder then
    // sees no extended range rather than an empty 0x80000001.
    if (p.extendedEcx != 0 || p.extendedEdx != 0) {
        // This announces 0x80000001 as the highest extended leaf, which is just enough to reach
        // the long-mode and LAHF bits.
        capture[0x80000000] = TCpuidRegisters{0x80000001, 0, 0, 0};
        capture[0x80000001] = TCpuidRegisters{0, 0, p.extendedEcx, p.extendedEdx};
    }
    return capture;
}

// The rows run from the highest level down. Most of them take a processor that meets a higher
// level and remove one requirement from it.
TEST(ModernIsaLevel, EachLevelNeedsAllItsBitsAndThoseBelow) {
    const struct {
        const char* what;
        Processor processor;
        const char* expected;
    } cases[] = {
        {"v4",                                {7, 0x50654, kV3Ecx, kSse2Edx, kV4Leaf7Ebx, kLahfLzcnt, kLongMode}, "x86-64-v4"},
        {"v4 without AVX512VL",
         {7, 0x50654, kV3Ecx, kSse2Edx, kV4Leaf7Ebx & ~(1u << 31), kLahfLzcnt, kLongMode},
         "x86-64-v3"                                                                                                         },
        {"v4 bits, leaf 7 not enumerated",
         {6, 0x50654, kV3Ecx, kSse2Edx, kV4Leaf7Ebx, kLahfLzcnt, kLongMode},
         "x86-64-v2"                                                                                                         },
        {"v4 bits without OSXSAVE",
         {7, 0x50654, kV3Ecx & ~(1u << 27), kSse2Edx, kV4Leaf7Ebx, kLahfLzcnt, kLongMode},
         "x86-64-v2"                                                                                                         },
        {"v3 without LZCNT",                  {7, 0x306C3, kV3Ecx, kSse2Edx, kV3Leaf7Ebx, 1u << 0, kLongMode},    "x86-64-v2"},
        {"v2",                                {7, 0x206A7, kV2Ecx, kSse2Edx, 0, kLahfLzcnt, kLongMode},           "x86-64-v2"},
        {"v2 without LAHF (early Intel 64)",  {7, 0xF41, kV2Ecx, kSse2Edx, 0, 0, kLongMode},                      "x86-64"   },
        {"v2 bits, no long mode",             {7, 0x106C2, kV2Ecx, kSse2Edx, 0, kLahfLzcnt, 0},                   "i686"     },
        {"no SSE2",                           {2, 0x673, 0, kP6Edx, 0, 0, 0},                                     "i686"     },
        {"family 6 without CMOV (VIA C3)",    {1, 0x673, 0, 0x00803135, 0, 0, 0},                                 "i586"     },
        {"family 5 with CMOV (Crusoe)",       {1, 0x543, 0, 0x0080893F, 0, 0, 0},                                 "i686"     },
        {"family 5 without TSC (Cyrix 6x86)", {1, 0x520, 0, 0x00000105, 0, 0, 0},                                 "i486"     },
        {"family 5 without CX8",              {1, 0x543, 0, 0x00000011, 0, 0, 0},                                 "i486"     },
        {"family 4",                          {1, 0x480, 0, 0x00000003, 0, 0, 0},                                 "i486"     },
        {"family 4 with TSC and CX8",         {1, 0x480, 0, 0x00000111, 0, 0, 0},                                 "i486"     },
        {"no leaf 1",                         {0, 0x543, 0, kP6Edx, 0, 0, 0},                                     "i486"     },
        {"family 3",                          {1, 0x300, 0, 0, 0, 0, 0},                                          "i386"     },
    };
    // IsaLevelName turns the decoded level into the name compared here, and streaming c.what makes
    // a failure name its row.
    for (const auto& c : cases)
        EXPECT_EQ(IsaLevelName(Decoded(DecodeIsaLevel, Capture(c.processor))), c.expected) << c.what;
    // An empty table has no leaf 0 at all and decodes to Unknown. The "no leaf 1" row has leaf 0
    // with maxLeaf 0 and decodes to i486.
    EXPECT_EQ(Decoded(DecodeIsaLevel, LeafTable{}), IsaLevel::Unknown);
}

TEST(ModernIsaLevel, SampleDumps) {
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"intel-core-i7-4770-306c3.txt",        "x86-64-v3"},
        {"amd-ryzen5-3600-870f10.txt",          "x86-64-v3"},
        {"intel-pentium3-katmai-dual-0673.txt", "i686"     },
        {"intel-celeron-coppermine-0686.txt",   "i686"     },
        {"amd-k6-2-chomper-0580.txt",           "i586"     },
        {"centaur-winchip2a-0587.txt",          "i586"     },
        {"rise-mp6-0521.txt",                   "i486"     }, // hides CMPXCHG8B until a magic CPUID sequence unhides it
        {"cyrix-6x86-0520.txt",                 "i486"     },
    };
    // Only the first processor of each dump is checked. The ASSERT ends the test before front()
    // could be called on an empty vector.
    for (const auto& c : cases) {
        const std::vector<LeafTable> processors = ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/dumps/" + c.file);
        ASSERT_FALSE(processors.empty()) << c.file;
        EXPECT_EQ(IsaLevelName(Decoded(DecodeIsaLevel, processors.front())), c.expected) << c.file;
    }
}

// Checked against the bits of each dump. The C identification library's own expected levels
// differ for the two C3 (no CMOV: it says i686) and the 64-bit processors without the bits
// of the level it names (Sandy Bridge: v3); docs/flags.md lists them.
TEST(ModernIsaLevel, DumpsOfTheLibraryCollection) {
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"intel/ia-32/netburst/intel-pentium-4-cpu-3.20ghz.test",  "i686"     },
        {"amd/k8/mobile-amd-sempron-processor-3300+.test",         "i686"     }, // no long mode
        {"via/samuel2/via-samuel-2.test",                          "i586"     }, // family 6 without CMOV
        {"via/esther/via-esther-processor-1500mhz.test",           "i686"     },
        {"intel/x86-64/core/intel-core2-quad-cpu-q6600.test",      "x86-64"   }, // no SSE4.1
        {"amd/bobcat/amd-c-50-processor.test",                     "x86-64"   }, // SSE4A, no SSE4.1
        {"intel/x86-64/sandy-bridge/intel-core-i7-3930k-cpu.test", "x86-64-v2"}, // AVX without AVX2
        {"amd/bulldozer/amd-fx-8150-eight-core-processor.test",    "x86-64-v2"},
        {"intel/x86-64/skylake/intel-pentium-cpu-g4400.test",      "x86-64-v2"}, // AVX fused off
        {"amd/zen2/amd-ryzen-5-3600-6-core-processor.test",        "x86-64-v3"},
        {"intel/x86-64/skylake/intel-core-i9-10980xe-cpu.test",    "x86-64-v4"},
        {"amd/zen4/amd-ryzen-7-7800x3d-8-core-processor.test",     "x86-64-v4"},
    };
    // Dumps are read as in SampleDumps, but from the other library's collection. The expected
    // levels follow the bits of each dump, as the comment above says, even where that library
    // names another level.
    for (const auto& c : cases) {
        const std::vector<LeafTable> processors = ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/libcpuid/" + c.file);
        ASSERT_FALSE(processors.empty()) << c.file;
        EXPECT_EQ(IsaLevelName(Decoded(DecodeIsaLevel, processors.front())), c.expected) << c.file;
    }
}

}  // namespace
}  // namespace kv::modern
