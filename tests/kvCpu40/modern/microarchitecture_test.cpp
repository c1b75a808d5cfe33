// Microarchitecture and process from the maker, family, model and stepping: the steppings
// that split one model, the makers that share numbers, hybrid processors, and the sample
// dumps.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/modern/CacheHierarchy.h"
#include "kvCpu40/modern/Microarchitecture.h"
#include "kvCpu40/modern/MicroarchitectureTable.h"
#include "tests/support/Decoded.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

TEST(ModernMicroarchitecture, BySignature) {
    const struct {
        const char* vendor;
        uint32_t eax;  // leaf 1
        const char* name;
        const char* process;
    } cases[] = {
  // One model, several generations by stepping
        {"GenuineIntel", 0x00050654, "Skylake",      "14 nm"               },
        {"GenuineIntel", 0x00050655, "Cascade Lake", "14 nm"               },
        {"GenuineIntel", 0x00050657, "Cascade Lake", "14 nm"               },
        {"GenuineIntel", 0x00050658, "",             ""                    }, // no processor known
        {"GenuineIntel", 0x0005065B, "Cooper Lake",  "14 nm"               },
        {"GenuineIntel", 0x000806E9, "Kaby Lake",    "14 nm"               },
        {"GenuineIntel", 0x000806EA, "Coffee Lake",  "14 nm"               },
        {"GenuineIntel", 0x000806EC, "Whiskey Lake", "14 nm"               },
        {"GenuineIntel", 0x000906E9, "Kaby Lake",    "14 nm"               },
        {"GenuineIntel", 0x000906ED, "Coffee Lake",  "14 nm"               },
        {"CentaurHauls", 0x00000677, "Samuel 2",     "150 nm"              },
        {"CentaurHauls", 0x00000678, "Ezra",         "130 nm"              },
 // Family 6 model 8 and family 5 model 8 of four makers
        {"GenuineIntel", 0x00000686, "P6",           "180 nm"              },
        {"AuthenticAMD", 0x00000681, "K7",           "130 nm"              },
        {"CentaurHauls", 0x00000689, "Ezra-T",       "130 nm"              },
        {"GenuineIntel", 0x00000581, "P5",           "250 nm"              },
        {"AuthenticAMD", 0x00000580, "K6",           "250 nm"              },
        {"CentaurHauls", 0x00000587, "WinChip",      ""                    },
 // Zhaoxin on a Centaur model number; a Zhaoxin processor answering CentaurHauls
        {"CentaurHauls", 0x000006FE, "Nano",         ""                    },
        {"  Shanghai  ", 0x000006FE, "Zhangjiang",   "28 nm"               },
        {"  Shanghai  ", 0x000006FD, "",             ""                    },
        {"CentaurHauls", 0x000107B0, "Wudaokou",     "28 nm"               },
        {"  Shanghai  ", 0x000307B0, "Lujiazui",     "16 nm"               },
 // Extended family and model; AMD's K8 revisions; Hygon's family of its own
        {"AuthenticAMD", 0x00020FB1, "K8",           "90 nm"               },
        {"AuthenticAMD", 0x00060FB1, "K8",           "65 nm"               },
        {"AuthenticAMD", 0x00100F22, "K10",          "65 nm"               },
        {"AuthenticAMD", 0x00100F42, "K10",          "45 nm"               },
        {"AuthenticAMD", 0x00800F82, "Zen+",         "GlobalFoundries 12LP"},
        {"AuthenticAMD", 0x00A40F41, "Zen 3+",       "TSMC N6"             },
        {"AuthenticAMD", 0x00B40F40, "Zen 5",        "TSMC N4P"            },
        {"HygonGenuine", 0x00900F01, "Dhyana",       ""                    },
        {"HygonGenuine", 0x00900F41, "Dhyana",       ""                    },
 // AMD's dense cores by model: Bergamo and Siena (family 0x19 models 0xA0-0xAF), Turin Dense
        {"AuthenticAMD", 0x00AA0F01, "Zen 4c",       "TSMC N5"             },
        {"AuthenticAMD", 0x00AA0F22, "Zen 4c",       "TSMC N5"             },
        {"AuthenticAMD", 0x00B10F10, "Zen 5c",       "TSMC N3E"            },
 // Rows once missing: Threadripper 9000, Krackan and Gorgon Point, Strix Halo and its range,
  // Van Gogh's successor, the KX-7000; Zen 5 parts of one design name it whatever their row's
  // efficiency design
        {"AuthenticAMD", 0x00B00F80, "Zen 5",        "TSMC N4P"            },
        {"AuthenticAMD", 0x00B60F00, "Zen 5",        "TSMC N4P"            },
        {"AuthenticAMD", 0x00B60F80, "Zen 5",        "TSMC N4P"            },
        {"AuthenticAMD", 0x00B70F00, "Zen 5",        "TSMC N4P"            },
        {"AuthenticAMD", 0x00B70F40, "Zen 5",        ""                    },
        {"AuthenticAMD", 0x00890F10, "Zen 2",        ""                    },
        {"AuthenticAMD", 0x00840F70, "Zen 2",        "TSMC N7"             }, // 4800S
        {"  Shanghai  ", 0x000507B0, "Yongfeng",     ""                    },
        {"AuthenticAMD", 0x00900F01, "",             ""                    },
        {"GenuineIntel", 0x00000F29, "NetBurst",     "130 nm"              },
 // Nothing known
        {"GenuineIntel", 0x000006C0, "",             ""                    },
        {"GenuineIotel", 0x000306C3, "",             ""                    },
    };
    for (const auto& c : cases) {
        const Microarchitecture found = Decoded(DecodeMicroarchitecture, SignedProcessor(c.vendor, c.eax));
        EXPECT_EQ(found, (Microarchitecture{c.name, c.process, {}})) << c.vendor << " " << std::hex << c.eax;
    }
}

TEST(ModernMicroarchitecture, HybridProcessorsByTheCapturedCore) {
    // Alder Lake (0x97) with its core type in leaf 0x1A, the hybrid flag in leaf 7 EDX.
    const auto alderLake = [](uint32_t maxLeaf, bool hybridFlag, uint32_t coreType) {
        LeafTable capture = SignedProcessor("GenuineIntel", 0x00090672);
        capture[0].Eax = maxLeaf;
        capture[7] = TCpuidRegisters{0, 0, 0, hybridFlag ? 1u << 15 : 0};
        capture[0x1A] = TCpuidRegisters{coreType << 24, 0, 0, 0};
        return Decoded(DecodeMicroarchitecture, capture);
    };
    EXPECT_EQ(alderLake(0x20, true, 0x40), (Microarchitecture{"Golden Cove", "Intel 7", {}}));
    EXPECT_EQ(alderLake(0x20, true, 0x20), (Microarchitecture{"Gracemont", "Intel 7", {}}));
    // Type not enumerated: a hybrid processor leaves the name open, one without the flag
    // has performance cores only.
    EXPECT_EQ(alderLake(0x20, true, 0), (Microarchitecture{
                                            "", "Intel 7", {"Golden Cove", "Gracemont"}
    }));
    EXPECT_EQ(alderLake(0x19, true, 0x20), (Microarchitecture{
                                               "", "Intel 7", {"Golden Cove", "Gracemont"}
    }));
    EXPECT_EQ(alderLake(0x20, false, 0), (Microarchitecture{"Golden Cove", "Intel 7", {}}));

    // AMD: 0x80000026 names the core type where EAX bit 30 says the package mixes designs
    // (Strix Point, family 0x1A model 0x24).
    const auto strixPoint = [](uint32_t leaf26Eax, uint32_t coreType) {
        LeafTable capture = SignedProcessor("AuthenticAMD", 0x00B20F40);
        capture[0x80000000] = TCpuidRegisters{0x80000026, 0, 0, 0};
        capture[0x80000026] = TCpuidRegisters{leaf26Eax, coreType << 28, 0x100, 0};
        return Decoded(DecodeMicroarchitecture, capture).name;
    };
    EXPECT_EQ(strixPoint(0x60000001, 0), "Zen 5");
    EXPECT_EQ(strixPoint(0x60000001, 1), "Zen 5c");
    EXPECT_EQ(strixPoint(0x60000001, 2), "");       // a type AMD has not defined
    EXPECT_EQ(strixPoint(0x00000001, 1), "Zen 5");  // not heterogeneous: the bits mean nothing

    // A processor of efficiency cores only names them whatever its core type says.
    LeafTable twinLake = SignedProcessor("GenuineIntel", 0x000B06E0);
    twinLake[0].Eax = 0x20;
    twinLake[0x1A] = TCpuidRegisters{0x20u << 24, 0, 0, 0};
    EXPECT_EQ(Decoded(DecodeMicroarchitecture, twinLake), (Microarchitecture{"Gracemont", "Intel 7", {}}));
}

// Rows of one maker and family must not overlap (the first would hide the second), except a
// row that holds for one level-2 size only, before the row for the rest; ranges must be in
// order, and every process is written one way.
TEST(ModernMicroarchitecture, TableRowsAreDistinctAndWellFormed) {
    const std::regex process(
        R"(^$|^[1-9][0-9]* nm$|^Intel (7|4|3|18A)$|^TSMC N[1-9][0-9]?[A-Z]?$|^GlobalFoundries 1[24]LPP?$)");
    const auto table = MicroarchitectureTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const MicroarchitectureRow& row = table[i];
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.family) + "/" + std::to_string(row.modelFirst));
        EXPECT_LE(row.modelFirst, row.modelLast);
        EXPECT_LE(row.steppingFirst, row.steppingLast);
        EXPECT_LE(row.steppingLast, 15u);
        EXPECT_FALSE(row.name.empty());
        EXPECT_TRUE(std::regex_match(std::string(row.process), process)) << row.process.View();
        EXPECT_TRUE(std::regex_match(std::string(row.lowPowerProcess), process)) << row.lowPowerProcess.View();
        EXPECT_TRUE(row.lowPowerProcess.empty() || !row.efficiencyName.empty());
        for (size_t j = i + 1; j < table.size(); ++j) {
            const MicroarchitectureRow& other = table[j];
            const bool overlap = row.level2KiB == 0 && row.maker == other.maker && row.family == other.family &&
                                 row.modelFirst <= other.modelLast && other.modelFirst <= row.modelLast &&
                                 row.steppingFirst <= other.steppingLast && other.steppingFirst <= row.steppingLast;
            EXPECT_FALSE(overlap) << "overlaps " << other.name.View() << " " << other.family << "/" << other.modelFirst;
        }
    }
}

TEST(ModernMicroarchitecture, SampleDumps) {
    const struct {
        const char* file;
        const char* name;
        const char* process;
    } cases[] = {
        {"amd-k6-2-chomper-0580.txt",           "K6",      "250 nm" },
        {"amd-ryzen5-3600-870f10.txt",          "Zen 2",   "TSMC N7"},
        {"centaur-winchip2a-0587.txt",          "WinChip", ""       },
        {"cyrix-6x86-0520.txt",                 "6x86",    ""       },
        {"intel-celeron-coppermine-0686.txt",   "P6",      "180 nm" },
        {"intel-core-i7-4770-306c3.txt",        "Haswell", "22 nm"  },
        {"intel-pentium3-katmai-dual-0673.txt", "P6",      "250 nm" },
        {"rise-mp6-0521.txt",                   "mP6",     ""       },
    };
    for (const auto& c : cases) {
        const std::vector<LeafTable> processors = ReadDumpFile(std::string(PULSIMO_TEST_DATA "/dumps/") + c.file);
        ASSERT_FALSE(processors.empty()) << c.file;
        for (const LeafTable& processor : processors)
            EXPECT_EQ(Decoded(DecodeMicroarchitecture, processor), (Microarchitecture{c.name, c.process, {}}))
                << c.file;
    }
}

// Hybrid processors of the C identification library's tests: each logical processor names
// the design of its own core and the node of the die that holds it, by Intel's and AMD's data.
using Designs = std::map<std::pair<std::string, std::string>, size_t>;  // name and process: processors

Designs DesignsOf(const std::vector<LeafTable>& processors) {
    Designs designs;
    for (const LeafTable& processor : processors) {
        const Microarchitecture found = Decoded(DecodeMicroarchitecture, processor);
        ++designs[{found.name, found.process}];
    }
    return designs;
}

std::vector<LeafTable> LibraryDump(const char* file) {
    return ReadDumpFile(std::string(PULSIMO_TEST_DATA "/libcpuid/") + file);
}

TEST(ModernMicroarchitecture, HybridDumps) {
    const struct {
        const char* file;
        Designs designs;
    } cases[] = {
        {"intel/x86-64/golden-cove/12th-gen-intel-core-i3-1220p.test",
         {{{"Golden Cove", "Intel 7"}, 4}, {{"Gracemont", "Intel 7"}, 8}}                                },
        {"intel/x86-64/lion-cove/intel-core-ultra-5-245k.test",
         {{{"Lion Cove", "TSMC N3B"}, 6}, {{"Skymont", "TSMC N3B"}, 8}}                                  },
 // Meteor Lake: 4 performance cores of 2 threads and 8 efficiency cores on the Intel 4
  // compute die, 2 low-power efficiency cores on the TSMC N6 SoC die
        {"intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test",
         {{{"Redwood Cove", "Intel 4"}, 8}, {{"Crestmont", "Intel 4"}, 8}, {{"Crestmont", "TSMC N6"}, 2}}},
 // Arrow Lake U: Meteor Lake's cores on Intel 3, not Arrow Lake S's; its low-power
  // efficiency cores on the TSMC N6 SoC die
        {"intel/x86-64/lion-cove/intel-core-ultra-7-265u.test",
         {{{"Redwood Cove", "Intel 3"}, 4}, {{"Crestmont", "Intel 3"}, 8}, {{"Crestmont", "TSMC N6"}, 2}}},
 // Ryzen AI 7 PRO 350: 4 Zen 5 and 4 Zen 5c cores, 2 threads each
        {"amd/zen5/amd-ryzen-ai-7-pro-350-with-radeon-860m.test",
         {{{"Zen 5", "TSMC N4P"}, 8}, {{"Zen 5c", "TSMC N4P"}, 8}}                                       },
    };
    for (const auto& c : cases) EXPECT_EQ(DesignsOf(LibraryDump(c.file)), c.designs) << c.file;
}

// Arrow Lake H (model 0xC5) has Lion Cove and Skymont cores on its TSMC N3B compute die and
// two low-power Crestmont cores, without L3, on its TSMC N6 SoC die; leaf 0x1A's native model
// identifiers tell them apart (3 and 2). The 265U's captures have that layout: 4 performance
// cores of 2 threads, 8 efficiency cores with the L3, 2 without; under model 0xC5 and with
// Arrow Lake's identifiers they read as Arrow Lake H.
TEST(ModernMicroarchitecture, NativeModelIdentifierDecidesTheDesign) {
    std::vector<LeafTable> processors = LibraryDump("intel/x86-64/lion-cove/intel-core-ultra-7-265u.test");
    const Designs asRecorded = DesignsOf(processors);
    for (LeafTable& processor : processors) {
        processor[1].Eax = 0x000C0652;
        TCpuidRegisters& leaf1A = processor[0x1A];
        if (HasLevel3Cache(processor, Identify(processor))) leaf1A.Eax = (leaf1A.Eax & 0xFF000000) | 3;
    }
    EXPECT_EQ(DesignsOf(processors),
              (Designs{
                  {{"Lion Cove", "TSMC N3B"}, 4},
                  {{"Skymont", "TSMC N3B"},   8},
                  {{"Crestmont", "TSMC N6"},  2}
    }));
    // Under its own model the same identifiers name Meteor Lake's designs, whatever the row.
    EXPECT_EQ(asRecorded.at({"Redwood Cove", "Intel 3"}), 4u);
}

// Zen 4's parts of two designs do not tell them apart: a Ryzen 7040's captures (every core
// "performance" in 0x80000026) under Hawk Point 2's model (the Ryzen 5 PRO 215: 2 Zen 4 and 4
// Zen 4c cores) name no design, but both candidates.
TEST(ModernMicroarchitecture, MixNotEnumeratedIsNotGuessed) {
    for (LeafTable& processor : LibraryDump("amd/zen4/amd-ryzen-9-7940h-with-radeon-780m-graphics.test")) {
        processor[1].Eax = 0x00A70FC0;
        EXPECT_EQ(Decoded(DecodeMicroarchitecture, processor), (Microarchitecture{
                                                                   "", "TSMC N4", {"Zen 4", "Zen 4c"}
        }));
    }
}

// Model 0xBF serves two dies, told apart by the level-2 cache of the performance cores: an
// i9-13900KF's captures (Raptor Lake, 2 MiB of 16 ways) under model 0xBF, then with the 10-way
// 1.25 MiB cache of the Alder Lake die (the i5-13500: 6 x 1.25 MiB + 2 x 2 MiB = 11.5 MiB of
// L2 by Intel's data).
TEST(ModernMicroarchitecture, Model0xBFByItsLevel2Cache) {
    std::vector<LeafTable> processors =
        ReadDumpFile(PULSIMO_TEST_DATA "/libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test");
    std::map<std::string, size_t> raptor;
    std::map<std::string, size_t> alder;
    for (LeafTable& processor : processors) {
        processor[1].Eax = 0x000B06F2;
        ++raptor[Decoded(DecodeMicroarchitecture, processor).name];
        TCpuidRegisters& level2 = processor[{4, 2}];
        ASSERT_EQ(level2.Eax & 0xE0, 2u << 5);
        if (level2.Ecx == 2047) level2.Ebx = (level2.Ebx & 0x3FFFFF) | (9u << 22);  // the P-cores': 10 ways
        ++alder[Decoded(DecodeMicroarchitecture, processor).name];
    }
    EXPECT_EQ(raptor, (std::map<std::string, size_t>{
                          {"Raptor Cove", 16},
                          {"Gracemont",   16}
    }));
    EXPECT_EQ(alder, (std::map<std::string, size_t>{
                         {"Golden Cove", 16},
                         {"Gracemont",   16}
    }));
}

}  // namespace
}  // namespace kv::modern
