/*
 * Tests cover how a processor's name is chosen and read through the kvCpu interface; each test
 * installs a simulated machine with Use or UseMachine. When built, the name object reads the
 * vendor and the highest leaf of the range that holds that vendor's brand string: the 0x8086 range
 * for GenuineTMx86 only, and the extended range for every other vendor. If that range reaches the
 * last brand leaf, each AsString reads the brand leaves again and trims bytes up to blank at both
 * ends. Otherwise AsString decodes family, model and stepping from leaf 1 and looks them up in the
 * vendor's table, with a prefixed fallback text for models that have no row.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvCpu40/ProcessorName.h"
#include "kvCpu40/kvCpu.h"
#include "tests/support/Machines.h"
#include "tests/support/VendorLeaf.h"

namespace kv {
namespace {

using namespace std::string_literals;

// A one-processor machine of a vendor and signature; extended and Transmeta ranges up to
// the given leaves (0: the range is missing).
struct Processor {
    std::string vendor;
    // Leaf 1 EAX; 0x580 decodes as family 5, model 8, stepping 0.
    uint32_t signature;
    uint32_t extendedMax = 0;
    uint32_t transmetaMax = 0;
};

std::shared_ptr<SimulatedMachine> Use(const Processor& p) {
    // Builds processor 0's table from the vendor leaf, the signature leaf and, only when nonzero,
    // the top leaf of each range. An omitted range leaf reads zero, and the name code treats that
    // as no range.
    return UseMachine(1, [&](LeafTable& leaves, uint32_t) {
        leaves[0] = VendorLeaf(p.vendor);
        leaves[1] = {p.signature, 0, 0, 0};
        if (p.extendedMax) leaves[0x80000000] = {p.extendedMax, 0, 0, 0};
        if (p.transmetaMax) leaves[0x80860000] = {p.transmetaMax, 0, 0, 0};
    });
}

// Builds a fresh name object on each call, so the source is chosen again from the machine's
// current leaves.
std::string NameOf(uint8_t processor = 0) { return kvCpu().GetProcessor(processor)->GetName()->AsString(); }

TEST(ProcessorNameTest, SourceChosenByTheHighestLeafOfTheRightRange) {
    const std::string brand = "Extended Brand", transmetaBrand = "Transmeta Brand";
    struct Case {
        Processor processor;
        bool fromLookup;
        std::string name;
    } cases[] = {
        {{"AuthenticAMD", 0x580, 0x80000004},             false, brand                                      },
        {{"AuthenticAMD", 0x580, 0x80000008},             false, brand                                      },
        {{"AuthenticAMD", 0x580, 0x80000003},             true,  "AMD K6 2"                                 },
        {{"AuthenticAMD", 0x580, 0},                      true,  "AMD K6 2"                                 },
        {{"AuthenticAMD", 0x580, 0x00000001},             true,  "AMD K6 2"                                 }, // not an extended leaf: the range is missing
        {{"AuthenticAMD", 0x580, 0x80000003, 0x80860007}, true,  "AMD K6 2"                                 }, // only Transmeta reads its range
        {{"CentaurHauls", 0x587, 0x80000005, 0x80860000}, false, brand                                      },
        {{"GenuineTMx86", 0x543, 0x80000008, 0x80860005}, true,  "Transmeta x86 Family 5 Model 4 Stepping 3"},
        {{"GenuineTMx86", 0x543, 0, 0x80860006},          false, transmetaBrand                             },
        {{"GenuineTMx86", 0x543, 0, 0x80860007},          false, transmetaBrand                             },
        {{"Not A Vendor", 0x683, 0x80000003},             true,  "Unknown x86 Family 6 Model 8 Stepping 3"  },
        {{"Not A Vendor", 0x683, 0x80000004},             false, brand                                      },
    };
    for (const Case& c : cases) {
        auto machine = Use(c.processor);
        // Both brand strings are written in every case, so only the vendor and the range maxima
        // decide which one, if either, is read.
        SetBrandString(machine->Leaves(0), brand);
        // The Transmeta brand spans four leaves, 0x80860003 to 0x80860006. A Transmeta max of
        // 0x80860005 falls one short and leads to the lookup, while 0x80860006 reads the brand.
        // Likewise, the extended brand needs a max of at least 0x80000004.
        SetBrandString(machine->Leaves(0), transmetaBrand, 0x80860003u, 4);
        Ref<IProcessorName> name = kvCpu().GetProcessor(0)->GetName();
        SCOPED_TRACE(c.processor.vendor + " " + testing::PrintToString(c.processor.extendedMax) + " " +
                     testing::PrintToString(c.processor.transmetaMax));
        EXPECT_EQ(name->GetFromLookup()->GetValue(), c.fromLookup);
        EXPECT_EQ(name->AsString(), c.name);
    }
}

TEST(ProcessorNameTest, BrandStringTrimsOnlyItsOuterBytesUpToBlank) {
    struct Case {
        std::string brand;
        std::string name;
    } cases[] = {
  // 14 blanks, 33 bytes of text and one NUL byte
        {std::string(14, ' ') + "Intel(R) Pentium(R) 4  CPU 2.4GHz" + '\0', "Intel(R) Pentium(R) 4  CPU 2.4GHz"},
        {std::string(48, '\0'), ""},
        {std::string(48, ' '), ""},
        {"\x01\x1f\t\n Inner  \0\x01 Bytes\x20\r"s, "Inner  \0\x01 Bytes"s},
        {"!Edges\x21", "!Edges!"},
        {"\x7f"
         "Above blank\xa0", "\x7f"
         "Above blank\xa0"},
        {std::string(47, 'x') + '\x80', std::string(47, 'x') + '\x80'},
    };
    // GenuineIntel with an extended max of 0x80000004 always takes the brand string, so every case
    // below tests the trimming alone.
    auto machine = Use({"GenuineIntel", 0xF29, 0x80000004});
    for (const Case& c : cases) {
        // Three brand leaves hold 48 bytes, so a longer brand could not be stored whole.
        ASSERT_LE(c.brand.size(), 48u);  // the rest is NUL bytes
        SetBrandString(machine->Leaves(0), c.brand);
        // Trimming drops leading and trailing bytes up to 0x20 and keeps everything between them.
        // In the fourth case the inner NUL and 0x01 survive. Edge bytes 0x21, 0x7f, 0x80 and 0xa0
        // are above blank, so they are kept.
        EXPECT_EQ(NameOf(), c.name) << testing::PrintToString(c.brand);
    }
}

TEST(ProcessorNameTest, BrandStringIsTheUntrimmedLeavesOfTheVendorsRange) {
    auto machine = Use({"GenuineTMx86", 0x543, 0x80000004, 0x80860007});
    SetBrandString(machine->Leaves(0), " Extended ");
    SetBrandString(machine->Leaves(0), std::string(63, 'T') + "!", 0x80860003u, 4);
    // The detector returns the raw 64 bytes of the four Transmeta leaves, untrimmed.
    EXPECT_EQ(NewProcessorNameDetect(0)->GetName(), std::string(63, 'T') + "!");

    // Making processor 0 GenuineIntel moves the detector to the extended range. Its 48 bytes come
    // back with the padding NULs: 10 bytes of text plus 38.
    machine->Leaves(0)[0] = VendorLeaf("GenuineIntel");
    EXPECT_EQ(NewProcessorNameDetect(0)->GetName(), " Extended " + std::string(38, '\0'));
}

TEST(ProcessorNameTest, VendorTablesWithTheirFallbackRows) {
    struct Case {
        const char* vendor;
        uint32_t signature;
        const char* name;
    } cases[] = {
        {"AuthenticAMD", 0x430,      "AMD AM486DX2"                              },
        {"AuthenticAMD", 0x470,      "AMD AM486DX2"                              },
        {"AuthenticAMD", 0x480,      "AMD AM486DX2"                              },
        {"AuthenticAMD", 0x490,      "AMD AM486DX2"                              },
        {"AuthenticAMD", 0x4E0,      "AMD AM5x86"                                },
        {"AuthenticAMD", 0x4F0,      "AMD AM5x86"                                },
        {"AuthenticAMD", 0x440,      "AMD x86 Family 4 Model 4 Stepping 0"       },
        {"AuthenticAMD", 0x500,      "AMD K5"                                    },
        {"AuthenticAMD", 0x533,      "AMD K5"                                    },
        {"AuthenticAMD", 0x560,      "AMD K6"                                    },
        {"AuthenticAMD", 0x570,      "AMD K6"                                    },
        {"AuthenticAMD", 0x58C,      "AMD K6 2"                                  },
        {"AuthenticAMD", 0x590,      "AMD K6 III"                                },
        {"AuthenticAMD", 0x5D0,      "AMD K6 III"                                },
        {"AuthenticAMD", 0x540,      "AMD x86 Family 5 Model 4 Stepping 0"       },
        {"AuthenticAMD", 0x5A2,      "AMD x86 Family 5 Model 10 Stepping 2"      },
        {"AuthenticAMD", 0x5F0,      "AMD x86 Family 5 Model 15 Stepping 0"      },
        {"AuthenticAMD", 0x00FF0580, "AMD K6 2"                                  }, // no extension below family 6
        {"AuthenticAMD", 0x621,      "AMD x86 Family 6 Model 2 Stepping 1"       },
        {"AuthenticAMD", 0x00020FB1, "AMD x86 Family 15 Model 43 Stepping 1"     },
        {"CyrixInstead", 0x440,      "Cyrix Media GX"                            },
        {"CyrixInstead", 0x490,      "Cyrix Cx5x86"                              },
        {"CyrixInstead", 0x415,      "Cyrix x86 Family 4 Model 1 Stepping 5"     },
        {"CyrixInstead", 0x520,      "Cyrix 6x86"                                },
        {"CyrixInstead", 0x540,      "Cyrix GXm"                                 },
        {"CyrixInstead", 0x530,      "Cyrix x86 Family 5 Model 3 Stepping 0"     },
        {"CyrixInstead", 0x600,      "Cyrix 6x86MX"                              },
        {"CyrixInstead", 0x650,      "Cyrix M2"                                  },
        {"CyrixInstead", 0x660,      "Via Cyrix III"                             },
        {"CyrixInstead", 0x670,      "Via Cyrix III"                             },
        {"CyrixInstead", 0x680,      "Via Cyrix III"                             },
        {"CyrixInstead", 0x691,      "Cyrix x86 Family 6 Model 9 Stepping 1"     },
        {"CyrixInstead", 0x00010660, "Cyrix x86 Family 6 Model 22 Stepping 0"    }, // model 0x16, not 6
        {"CyrixInstead", 0x000F0670, "Cyrix x86 Family 6 Model 247 Stepping 0"   },
        {"CyrixInstead", 0x720,      "Cyrix x86 Family 7 Model 2 Stepping 0"     },
        {"CentaurHauls", 0x540,      "IDT WinChip"                               },
        {"CentaurHauls", 0x587,      "IDT WinChip 2"                             },
        {"CentaurHauls", 0x590,      "IDT WinChip 3"                             },
        {"CentaurHauls", 0x570,      "Via x86 Family 5 Model 7 Stepping 0"       },
        {"CentaurHauls", 0x678,      "Via x86 Family 6 Model 7 Stepping 8"       },
        {"NexGenDriven", 0x500,      "NexGen Nx586"                              },
        {"NexGenDriven", 0x510,      "NexGen x86 Family 5 Model 1 Stepping 0"    },
        {"NexGenDriven", 0x400,      "NexGen x86 Family 4 Model 0 Stepping 0"    },
        {"UMC UMC UMC ", 0x410,      "UMC U5D"                                   },
        {"UMC UMC UMC ", 0x420,      "UMC U5D"                                   },
        {"UMC UMC UMC ", 0x430,      "UMC x86 Family 4 Model 3 Stepping 0"       },
        {"UMC UMC UMC ", 0x510,      "UMC x86 Family 5 Model 1 Stepping 0"       },
        {"RiseRiseRise", 0x500,      "Rise iDragon"                              },
        {"RiseRiseRise", 0x521,      "Rise iDragon II"                           },
        {"RiseRiseRise", 0x510,      "Rise x86 Family 5 Model 1 Stepping 0"      },
        {"RiseRiseRise", 0x600,      "Rise x86 Family 6 Model 0 Stepping 0"      },
        {"GenuineTMx86", 0x543,      "Transmeta x86 Family 5 Model 4 Stepping 3" },
        {"GenuineTMx86", 0x500,      "Transmeta x86 Family 5 Model 0 Stepping 0" },
        {"GenuineTMx86", 0xF24,      "Transmeta x86 Family 15 Model 2 Stepping 4"},
        {"Not A Vendor", 0x580,      "Unknown x86 Family 5 Model 8 Stepping 0"   },
        {"Not A Vendor", 0x683,      "Unknown x86 Family 6 Model 8 Stepping 3"   },
    };
    for (const Case& c : cases) {
        // The returned machine is not kept; the name is read through kvCpu() from the machine just
        // installed. No extended range is set, so every row must come from a lookup.
        Use({c.vendor, c.signature});
        Ref<IProcessorName> name = kvCpu().GetProcessor(0)->GetName();
        EXPECT_TRUE(name->GetFromLookup()->GetValue());
        // Family is bits 8-11 and model bits 4-7. For families 6 and 15 the model takes bits 16-19
        // as its high digit: Cyrix 0x00010660 is model 0x16 = 22, 0x000F0670 is 0xF7 = 247, and
        // AMD 0x00020FB1 is model 0x2B = 43. AMD 0x00FF0580 stays family 5 model 8.
        EXPECT_EQ(name->AsString(), c.name) << c.vendor << " " << std::hex << c.signature;
    }
}

TEST(ProcessorNameTest, EachLookupUsesItsOwnPrefixWhateverTheProcessorReports) {
    // Cyrix 0x691 has no row in any table, so each lookup prints its own fallback text for family
    // 6 model 9 stepping 1, whatever vendor leaf 0 names.
    Use({"CyrixInstead", 0x691});
    struct Case {
        Ref<IProcessorLookup> lookup;
        const char* name;
    } cases[] = {
        {NewAmdProcessorLookup(0), "AMD x86 Family 6 Model 9 Stepping 1"},
        {NewIdtProcessorLookup(0), "Via x86 Family 6 Model 9 Stepping 1"},
        {NewTransmetaProcessorLookup(0), "Transmeta x86 Family 6 Model 9 Stepping 1"},
        {NewUnknownProcessorLookup(0), "Unknown x86 Family 6 Model 9 Stepping 1"},
        {NewProcessorLookup(cvRise, 0), "Rise x86 Family 6 Model 9 Stepping 1"},
        {NewProcessorLookup(static_cast<TCpuVendor>(0), 0), "Unknown x86 Family 6 Model 9 Stepping 1"},
        {NewProcessorLookup(static_cast<TCpuVendor>(10), 0), "Unknown x86 Family 6 Model 9 Stepping 1"},
    };
    // Vendor values 0 and 10, cast to TCpuVendor, both get the Unknown prefix, and the IDT lookup
    // prints Via.
    for (const Case& c : cases) EXPECT_EQ(c.lookup->GetName(), c.name);
    // FallbackProcessorName gives the same text without a lookup object, here under the UMC
    // prefix.
    EXPECT_EQ(FallbackProcessorName(cvUmc, 0), "UMC x86 Family 6 Model 9 Stepping 1");
}

TEST(ProcessorNameTest, EveryCallReadsTheProcessorAgain) {
    auto machine = Use({"GenuineIntel", 0x673, 0x80000004});
    SetBrandString(machine->Leaves(0), "First");
    Ref<IProcessorName> name = kvCpu().GetProcessor(0)->GetName();
    EXPECT_EQ(name->AsString(), "First");
    EXPECT_EQ(name->AsString(), "First");
    // The same object picks up the new brand, because AsString executes the leaves again instead
    // of keeping the first text.
    SetBrandString(machine->Leaves(0), "Second");
    EXPECT_EQ(name->AsString(), "Second");

    // The source is settled when the object is built: a range that disappears afterwards
    // leaves an empty brand string, not a lookup.
    machine->Leaves(0)[0x80000000] = {0, 0, 0, 0};
    EXPECT_FALSE(name->GetFromLookup()->GetValue());
    EXPECT_EQ(name->AsString(), "");
    // A name built now finds no extended range and takes the lookup.
    EXPECT_TRUE(kvCpu().GetProcessor(0)->GetName()->GetFromLookup()->GetValue());
}

// What one name costs in CPUID executions: vendor and range at construction; vendor and the
// brand leaves, or vendor and one signature, per AsString. Every leaf is range-checked
// first; a leaf out of range is not executed.
TEST(ProcessorNameTest, ReadsNoMoreThanItNeeds) {
    struct Case {
        Processor processor;
        // Expected CPUID executions while the name is built, then during one AsString.
        size_t construction, asString;
    } cases[] = {
        {{"AuthenticAMD", 0x580, 0x80000004},    4, 8 },
        {{"AuthenticAMD", 0x580, 0},             3, 4 },
        {{"AuthenticAMD", 0x5A0, 0},             3, 4 }, // the fallback text reuses the signature read
        {{"GenuineTMx86", 0x543, 0, 0x80860007}, 4, 10},
    };
    for (const Case& c : cases) {
        auto machine = Use(c.processor);
        // The log is cleared before each phase, so CpuidCount covers only construction and then
        // only AsString.
        machine->ClearLog();
        Ref<IProcessorName> name = kvCpu().GetProcessor(0)->GetName();
        EXPECT_EQ(machine->CpuidCount(), c.construction) << c.processor.vendor;
        machine->ClearLog();
        name->AsString();
        EXPECT_EQ(machine->CpuidCount(), c.asString) << c.processor.vendor;
    }
}

// Processor 0 has a brand string, processor 1 is named from the AMD table.
TEST(ProcessorNameTest, AnswersForTheProcessorItIsBoundTo) {
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        if (p == 0) {
            leaves[0] = VendorLeaf("GenuineIntel");
            leaves[1] = {0x000306C3, 0, 0, 0};
            leaves[0x80000000] = {0x80000008, 0, 0, 0};
            SetBrandString(leaves, "Processor Zero");
        } else {
            leaves[0] = VendorLeaf("AuthenticAMD");
            leaves[1] = {0x00000580, 0, 0, 0};
        }
    });
    struct Case {
        uint8_t asked;
        AffinityMask mask;
        const char* name;
        const char* company;
    } cases[] = {
        {0,   AffinityMask::FirstN(2), "Processor Zero", "Intel Corporation"     },
        {1,   AffinityMask::FirstN(2), "AMD K6 2",       "Advanced Micro Devices"},
        {5,   AffinityMask::FirstN(2), "Processor Zero", "Intel Corporation"     },
        {200, AffinityMask::Single(1), "AMD K6 2",       "Advanced Micro Devices"},
        {200, AffinityMask::Single(0), "Processor Zero", "Intel Corporation"     },
    };
    // A processor number with no table, such as 5 or 200, is answered by the lowest processor in
    // the current mask: processor 0 under FirstN(2) and processor 1 under Single(1).
    for (const Case& c : cases) {
        machine->SetAffinity(c.mask);
        EXPECT_EQ(NameOf(c.asked), c.name) << int(c.asked);
        // The company name follows the vendor of the same processor that gave the name.
        EXPECT_EQ(kvCpu().GetProcessor(c.asked)->GetVendor()->GetCompanyName(), c.company) << int(c.asked);
        // Each query must leave the caller's mask as it found it.
        EXPECT_EQ(machine->Affinity(), c.mask);
    }
}

}  // namespace
}  // namespace kv
