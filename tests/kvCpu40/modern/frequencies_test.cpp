// Frequencies of leaf 0x16, the time-stamp counter's frequency, address widths and the
// hypervisor's signature.
#include <gtest/gtest.h>

#include <string>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/Frequencies.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

constexpr uint32_t kHypervisorFlag = 1u << 31;
constexpr ClockSource kNone = ClockSource::None;
constexpr ClockSource kLeaf16 = ClockSource::Leaf16;
constexpr ClockSource kLeaf15 = ClockSource::Leaf15;
constexpr ClockSource kName = ClockSource::Name;

LeafTable Intel(uint32_t maxLeaf, uint32_t leaf1Eax) {
    LeafTable capture;
    capture[0] = VendorLeaf("GenuineIntel");
    capture[0].Eax = maxLeaf;
    capture[1] = TCpuidRegisters{leaf1Eax, 0, 0, 0};
    return capture;
}

TEST(ModernFrequencies, Leaf16) {
    LeafTable capture = Intel(0x16, 0x000906EA);
    capture[0x16] = TCpuidRegisters{0xABCD0000 | 3700, 0xFFFF0000 | 4700, 100, 0};  // upper halves reserved
    EXPECT_EQ(Decoded(DecodeFrequencies, capture),
              (Frequencies{3700, 4700, 100, 0, kLeaf16, kLeaf16, kLeaf16, kNone}));  // no leaf 0x15: no TSC ratio
    capture[0].Eax = 0x15;  // the leaf lies beyond the highest standard leaf
    EXPECT_EQ(Decoded(DecodeFrequencies, capture), (Frequencies{}));
}

TEST(ModernFrequencies, TimeStampCounter) {
    const struct {
        const char* what;
        uint32_t leaf1Eax;
        TCpuidRegisters leaf15;
        uint32_t baseMHz;  // leaf 0x16 EAX, 0: leaf absent
        uint64_t tscHz;
    } cases[] = {
        {"crystal in ECX",                  0x000A0671, {2, 188, 38'400'000, 0}, 0,    3'609'600'000},
        {"Skylake: 24 MHz crystal",         0x000506E3, {2, 284, 0, 0},          3400, 3'408'000'000},
        {"Goldmont: 19.2 MHz crystal",      0x000506C9, {1, 57, 0, 0},           0,    1'094'400'000},
        {"unknown crystal: the base",       0x000A0655, {2, 200, 0, 0},          3700, 3'700'000'000},
 // Xeon Scalable and its workstations: a 25 MHz or a 24 MHz crystal, so the one of leaf 0x16
  // (an i9-10980XE, 3.0 GHz, not 125 x 25 MHz)
        {"Skylake-X: crystal of leaf 0x16", 0x00050657, {2, 250, 0, 0},          3000, 3'000'000'000},
        {"unknown crystal, no base",        0x000A0655, {2, 200, 0, 0},          0,    0            },
        {"ratio not enumerated",            0x000506E3, {0, 0, 24'000'000, 0},   3400, 0            },
        {"no denominator",                  0x000506E3, {0, 284, 24'000'000, 0}, 3400, 0            },
    };
    for (const auto& c : cases) {
        LeafTable capture = Intel(c.baseMHz != 0 ? 0x16 : 0x15, c.leaf1Eax);
        capture[0x15] = c.leaf15;
        if (c.baseMHz != 0) capture[0x16] = TCpuidRegisters{c.baseMHz, 0, 0, 0};
        EXPECT_EQ(Decoded(DecodeFrequencies, capture).tscHz, c.tscHz) << c.what;
    }
    // The crystal table is Intel's: another maker with the same numbers has none.
    LeafTable amd = Intel(0x15, 0x000506E3);
    amd[0] = VendorLeaf("AuthenticAMD");
    amd[0].Eax = 0x15;
    amd[0x15] = TCpuidRegisters{2, 284, 0, 0};
    EXPECT_EQ(Decoded(DecodeFrequencies, amd).tscHz, 0u);
}

TEST(ModernFrequencies, HypervisorTimeStampCounter) {
    LeafTable capture = Intel(0x15, 0x000506E3);
    capture[0x15] = TCpuidRegisters{2, 284, 24'000'000, 0};
    capture[0x40000000] = TCpuidRegisters{0x40000010, 0, 0, 0};
    capture[0x40000010] = TCpuidRegisters{2'893'202, 1'000'000, 0, 0};
    // Without the hypervisor flag the hypervisor's leaves are not asked.
    EXPECT_EQ(Decoded(DecodeFrequencies, capture).tscHz, 3'408'000'000u);
    capture[1].Ecx |= kHypervisorFlag;
    EXPECT_EQ(Decoded(DecodeFrequencies, capture).tscHz, 2'893'202'000u);
    // A hypervisor whose range ends below 0x40000010, or that leaves it zero: leaf 0x15.
    capture[0x40000000].Eax = 0x4000000A;
    EXPECT_EQ(Decoded(DecodeFrequencies, capture).tscHz, 3'408'000'000u);
    capture[0x40000000].Eax = 0x40000010;
    capture[0x40000010].Eax = 0;
    EXPECT_EQ(Decoded(DecodeFrequencies, capture).tscHz, 3'408'000'000u);
}

// The clock a name states, as Intel, VIA and others wrote it; AMD's ratings are no clock.
TEST(ModernFrequencies, ClockOfTheName) {
    const struct {
        const char* name;
        uint32_t mhz;
    } cases[] = {
        {"Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz",        3400},
        {"Intel(R) Celeron(R) CPU 2.00GHz",                2000},
        {"Intel(R) Pentium(R) 4 CPU 1700MHz",              1700},
        {"VIA Esther processor 1500MHz",                   1500},
        {"Intel(R) Xeon(R) CPU E5-2690 v4 @ 2.60 GHz",     2600},
        {"Genuine Intel(R) CPU 0000 @ 2.125GHz",           2125},
        {"AMD Athlon(tm) 64 X2 Dual Core Processor 6400+", 0   },
        {"AMD Ryzen 9 7950X 16-Core Processor",            0   },
        {"12th Gen Intel(R) Core(TM) i3-1220P",            0   },
        {"Intel(R) Core(TM) CPU @ GHz",                    0   },
        {"@ 1.2.3GHz",                                     0   },
    };
    for (const auto& c : cases) EXPECT_EQ(ClockOfName(c.name), c.mhz) << c.name;
}

TEST(ModernAddressBits, FromLeaf80000008OrTheFeatureFlags) {
    const struct {
        const char* what;
        uint32_t maxExtended;
        uint32_t leaf80000008Eax;
        uint32_t leaf1Edx;
        uint32_t leaf80000001Edx;
        AddressBits expected;
    } cases[] = {
        {"leaf 0x80000008",            0x80000008, 0x00003027, 0,           0,        {39, 48}},
        {"five-level paging",          0x80000008, 0x00003934, 0,           0,        {52, 57}},
        {"PAE",                        0x80000004, 0,          1u << 6,     0,        {36, 32}},
        {"PSE-36",                     0,          0,          1u << 17,    0,        {36, 32}},
        {"neither",                    0,          0,          0x0000'8001, 0,        {32, 32}},
        {"leaf 0x80000008 reads zero", 0x80000008, 0,          1u << 6,     0,        {36, 32}},
        {"long mode without the leaf", 0x80000004, 0,          1u << 6,     1u << 29, {36, 0} },
    };
    for (const auto& c : cases) {
        LeafTable capture = Intel(1, 0x00000F29);
        capture[1].Edx = c.leaf1Edx;
        if (c.maxExtended != 0) {
            capture[0x80000000] = TCpuidRegisters{c.maxExtended, 0, 0, 0};
            capture[0x80000001] = TCpuidRegisters{0, 0, 0, c.leaf80000001Edx};
            capture[0x80000008] = TCpuidRegisters{c.leaf80000008Eax, 0, 0, 0};
        }
        EXPECT_EQ(Decoded(DecodeAddressBits, capture), c.expected) << c.what;
    }
    LeafTable noLeaf1;
    noLeaf1[0] = VendorLeaf("GenuineIntel");
    noLeaf1[0].Eax = 0;
    EXPECT_EQ(Decoded(DecodeAddressBits, noLeaf1), (AddressBits{}));
}

TEST(ModernHypervisor, SignatureOfLeaf40000000) {
    const auto withSignature = [](const std::string& text, bool flag) {
        LeafTable capture = Intel(1, 0x000306C3);
        if (flag) capture[1].Ecx = kHypervisorFlag;
        // VendorLeaf takes the words in the order EBX, EDX, ECX; the hypervisor's are EBX, ECX, EDX.
        const TCpuidRegisters words = VendorLeaf(text);
        capture[0x40000000] = TCpuidRegisters{0x40000001, words.Ebx, words.Edx, words.Ecx};
        return Decoded(DecodeHypervisor, capture);
    };
    const struct {
        std::string raw;
        std::string shown;
    } cases[] = {
        {std::string("KVMKVMKVM\0\0\0", 12), "KVMKVMKVM"},
        {"VMwareVMware", "VMwareVMware"},
        {"Microsoft Hv", "Microsoft Hv"},
        {"bhyve bhyve ", "bhyve bhyve"}, // a blank pads it to 12 bytes as NULs do others
        {"TCGTCGTCGTCG", "TCGTCGTCGTCG"},
        {std::string("VB\x1b[2J\nBox\0V", 12), "VB?[2J?Box?V"}, // control bytes and an inner NUL
        {std::string(12, '\0'), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withSignature(c.raw, true), c.shown) << c.shown;
    EXPECT_EQ(withSignature(cases[0].raw, false), "");
}

TEST(ModernFrequencies, SampleDumps) {
    const struct {
        const char* file;
        AddressBits bits;
        Frequencies frequencies;
    } cases[] = {
  // "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz": the base clock of its name
        {"intel-core-i7-4770-306c3.txt",        {39, 48}, {3400, 0, 0, 0, kName, kNone, kNone, kNone}},
        {"amd-ryzen5-3600-870f10.txt",          {48, 48}, {}                                         },
        {"intel-pentium3-katmai-dual-0673.txt", {36, 32}, {}                                         },
        {"amd-k6-2-chomper-0580.txt",           {32, 32}, {}                                         },
    };
    for (const auto& c : cases) {
        const LeafTable capture = ReadDumpFile(std::string(PULSIMO_TEST_DATA "/dumps/") + c.file).at(0);
        EXPECT_EQ(Decoded(DecodeAddressBits, capture), c.bits) << c.file;
        EXPECT_EQ(Decoded(DecodeFrequencies, capture), c.frequencies) << c.file;  // no leaf 0x15 or 0x16
        EXPECT_EQ(Decoded(DecodeHypervisor, capture), "") << c.file;
    }
}

// Dumps of the C identification library's tests: the crystal of leaf 0x15 ECX (Alder Lake,
// Arrow Lake, Goldmont), Comet Lake's and Cascade Lake-X's ratio without a crystal, which
// fall back to the base (the i9-10980XE runs at 3.0 GHz), and Skylake's 24 MHz crystal. The
// Celeron N3450 has no leaf 0x16; its name says "@ 1.10GHz", Intel's base clock for it.
TEST(ModernFrequencies, LibraryDumps) {
    const struct {
        const char* file;
        Frequencies frequencies;
        AddressBits bits;
    } cases[] = {
        {"intel/x86-64/golden-cove/12th-gen-intel-core-i3-1220p.test", {1000, 4400, 100, 998'400'000},   {39, 48}},
        {"intel/x86-64/lion-cove/intel-core-ultra-5-245k.test",        {4200, 5200, 100, 4'185'600'000}, {46, 48}},
        {"intel/x86-atom/goldmont/intel-celeron-cpu-n3450.test",
         {1100, 0, 0, 1'094'400'000, kName, kNone, kNone, kLeaf15},
         {39, 48}                                                                                                },
        {"intel/x86-64/skylake/intel-core-i9-10900k-cpu.test",         {3700, 5300, 100, 3'700'000'000}, {39, 48}},
        {"intel/x86-64/skylake/intel-core-i9-10980xe-cpu.test",        {3000, 4800, 100, 3'000'000'000}, {46, 48}},
        {"intel/x86-64/skylake/intel-core-i7-6500u-cpu.test",          {2600, 3100, 100, 2'592'000'000}, {39, 48}},
    };
    for (auto c : cases) {
        const LeafTable capture = ReadDumpFile(std::string(PULSIMO_TEST_DATA "/libcpuid/") + c.file).at(0);
        Frequencies& f = c.frequencies;
        if (f.baseFrom == kNone) {  // every figure from leaves 0x16 and 0x15
            f.baseFrom = f.maxFrom = f.busFrom = kLeaf16;
            f.tscFrom = kLeaf15;
        }
        EXPECT_EQ(Decoded(DecodeFrequencies, capture), c.frequencies) << c.file;
        EXPECT_EQ(Decoded(DecodeAddressBits, capture), c.bits) << c.file;
    }
}

}  // namespace
}  // namespace kv::modern
