/*
 * Tests how feature sets and features are built and read from simulated CPUID leaves, and ends
 * with one check against the real processor. Each test first installs a machine with UseCpu or
 * UseMachine, then builds sets with NewCpuFeatureSet, definitions with NewFeatureSetDefinition, or
 * reaches them through kvCpu().GetProcessor(n)->GetFeatures(). Several tests keep a set or feature
 * and then edit the machine's leaf table. This shows which answers are fixed when an object is
 * built (the slot layout and its count) and which are read again at every call (availability and
 * the vendor checks in IndexOf). The last test calls UsePlatform(nullptr) and compares every
 * feature against registers read directly with __cpuid.
 */
#include <gtest/gtest.h>

#include <cpuid.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvCpu40/Features.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/capabilities_fixture.h"

namespace kv {
namespace {

using namespace kv::testing;

// Tables below index arrays of five with a kind value, so these kinds must run 0 to 4 in this
// order, from none to power management.
constexpr TCpuFeatureSetKind kAllKinds[] = {fskNone, fskStandard, fskStandardExtended, fskExtended, fskPowerManagement};

// Same as NewCpuFeatureSet with the arguments swapped, so tests can name only the kind and get
// processor 0.
Ref<ICpuFeatureSet> Set(TCpuFeatureSetKind kind, uint8_t processor = 0) { return NewCpuFeatureSet(processor, kind); }

// "bit=MNEMONIC" for every bit position the set defines, in bit order.
std::string Layout(const Ref<ICpuFeatureSet>& set) {
    // Slots that hand back the unknown feature (bit index kNoFeature) are left out, so the
    // standard set reads "9=APIC 11=SEP" with nothing for 10.
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        Ref<ICpuFeature> feature = set->GetFeature(static_cast<uint8_t>(bit));
        if (feature->GetBitIndex() == kNoFeature) continue;
        // A defined feature must report the position it was fetched from.
        EXPECT_EQ(feature->GetBitIndex(), bit);
        text += (text.empty() ? "" : " ") + std::to_string(bit) + "=" + feature->GetMnemonic();
    }
    return text;
}

// 30 entries: bits 0 to 31 without 10 and 20, which is the standard count expected below.
const std::string kStandardLayout =
    "0=FPU 1=VME 2=DE 3=PSE 4=TSC 5=MSR 6=PAE 7=MCE 8=CX8 9=APIC 11=SEP 12=MTRR 13=PGE 14=MCA 15=CMOV 16=PAT "
    "17=PSE36 18=PSN 19=CLFSH 21=DTES 22=ACPI 23=MMX 24=FXSR 25=SSE 26=SSE2 27=SS 28=HTT 29=TM 30=IA-64 31=SBF";
// 3 entries, the standard extended count.
const std::string kStandardExtendedLayout = "7=EST 8=TM2 10=CID";
// 16 entries: bits 0 to 16 without 10. The extended counts below are this plus the vendor's tail:
// 16+3=19 generic, 16+8=24 AMD style, 16+5=21 Cyrix.
const std::string kExtendedCommon =
    "0=FPU 1=VME 2=DE 3=PSE 4=TSC 5=MSR 6=PAE 7=MCE 8=CX8 9=APIC 11=SEP 12=MTRR 13=PGE 14=MCA 15=CMOV 16=PAT ";

// The vendor string chooses the layout. The standard and standard extended sets are the same for
// every vendor tested. The extended set has three styles: generic for Intel and unrecognised
// vendors, AMD style shared with Transmeta, and Cyrix. Power management has slots only in the AMD
// style, and fskNone never has any.
TEST(FeatureSetDefinitionTest, SlotsByVendorStyle) {
    struct Case {
        const char* vendor;
        TCpuFeatureSetKind kind;
        std::string layout;
    } cases[] = {
        {kIntel,        fskStandard,         kStandardLayout                                                                },
        {kAmd,          fskStandard,         kStandardLayout                                                                },
        {kCyrix,        fskStandard,         kStandardLayout                                                                },
        {kIntel,        fskStandardExtended, kStandardExtendedLayout                                                        },
        {kAmd,          fskStandardExtended, kStandardExtendedLayout                                                        },
        {kCyrix,        fskStandardExtended, kStandardExtendedLayout                                                        },
        {kIntel,        fskExtended,         kExtendedCommon + "19=CLFSH 23=MMX 24=FXSR"                                    },
        {kUnrecognised, fskExtended,         kExtendedCommon + "19=CLFSH 23=MMX 24=FXSR"                                    },
        {kAmd,          fskExtended,         kExtendedCommon + "19=MP 20=NX 22=MMX+ 23=MMX 24=FXSR 29=LM 30=3DNOW+ 31=3DNOW"},
        {kTransmeta,    fskExtended,         kExtendedCommon + "19=MP 20=NX 22=MMX+ 23=MMX 24=FXSR 29=LM 30=3DNOW+ 31=3DNOW"},
        {kCyrix,        fskExtended,         kExtendedCommon + "19=CLFSH 20=NX 23=MMX 24=MMX+ 29=LM"                        },
        {kIntel,        fskPowerManagement,  ""                                                                             },
        {kCyrix,        fskPowerManagement,  ""                                                                             },
        {kAmd,          fskPowerManagement,  "0=TS 1=FID 2=VID 3=TPP 4=TM 5=STC"                                            },
        {kTransmeta,    fskPowerManagement,  "0=TS 1=FID 2=VID 3=TPP 4=TM 5=STC"                                            },
        {kAmd,          fskNone,             ""                                                                             },
    };
    for (const Case& c : cases) {
        // Each case installs a fresh machine, so the set is built from that vendor's leaf 0.
        UseCpu({.Vendor = c.vendor});
        EXPECT_EQ(Layout(Set(c.kind)), c.layout) << c.vendor << " kind " << int(c.kind);
    }
}

// Counts equal the number of filled slots in the layouts above, so these two tests must change
// together.
TEST(FeatureSetDefinitionTest, CountsByVendorStyle) {
    struct Case {
        const char* vendor;
        uint32_t counts[5];  // by kind: none, standard, standard extended, extended, power management
    } cases[] = {
        {kIntel,        {0, 30, 3, 19, 0}},
        {kUnrecognised, {0, 30, 3, 19, 0}},
        {kAmd,          {0, 30, 3, 24, 6}},
        {kTransmeta,    {0, 30, 3, 24, 6}},
        {kCyrix,        {0, 30, 3, 21, 0}},
    };
    for (const Case& c : cases) {
        UseCpu({.Vendor = c.vendor});
        for (TCpuFeatureSetKind kind : kAllKinds)
            EXPECT_EQ(NewFeatureSetDefinition(0, kind)->GetCount()->GetValue(), c.counts[kind])
                << c.vendor << " kind " << int(kind);
    }
}

TEST(FeatureSetDefinitionTest, IndexOfSearchAndVendorQuirks) {
    // Four bytes with a NUL at the end. It must not match "FPU", which shows the comparison uses
    // the full length and does not stop at the NUL.
    const std::string nulInside("FPU\0", 4);
    struct Case {
        const char* vendor;
        uint32_t signature;
        TCpuFeatureSetKind kind;
        std::string mnemonic;
        // 255 means no slot was found.
        uint8_t bit;
    } cases[] = {
  // "MMX+": AMD 22 and Cyrix 24 in every set, whatever the slot holds.
        {kAmd,       0x580, fskStandard,         "mmx+",    22 },
        {kAmd,       0x580, fskStandardExtended, "MMX+",    22 },
        {kAmd,       0x580, fskExtended,         "MMX+",    22 },
        {kAmd,       0x580, fskPowerManagement,  "MMX+",    22 },
        {kAmd,       0x580, fskNone,             "MMX+",    22 },
        {kCyrix,     0x520, fskStandard,         "MMX+",    24 },
        {kCyrix,     0x520, fskExtended,         "mmx+",    24 },
        {kTransmeta, 0x543, fskExtended,         "mmx+",    22 }, // AMD style, but not AMD: searched
        {kTransmeta, 0x543, fskStandard,         "mmx+",    255},
        {kIntel,     0x673, fskExtended,         "MMX+",    255},
 // "PGE": 9 only on AMD family 5 model 0.
        {kAmd,       0x500, fskStandard,         "PGE",     9  },
        {kAmd,       0x500, fskPowerManagement,  "pge",     9  },
        {kAmd,       0x501, fskStandard,         "PGE",     9  },
        {kAmd,       0x510, fskStandard,         "PGE",     13 },
        {kAmd,       0x600, fskStandard,         "PGE",     13 },
        {kIntel,     0x500, fskStandard,         "PGE",     13 },
        {kTransmeta, 0x500, fskStandard,         "PGE",     13 },
 // "SEP": 10 (empty everywhere) on AMD family 6.
        {kAmd,       0x630, fskStandard,         "SEP",     10 },
        {kAmd,       0x6A0, fskExtended,         "sep",     10 },
        {kAmd,       0x580, fskStandard,         "SEP",     11 },
        {kIntel,     0x630, fskStandard,         "SEP",     11 },
        {kCyrix,     0x600, fskExtended,         "SEP",     11 },
 // Plain search: first equal slot from bit 0, exact length, ASCII upper-casing.
        {kIntel,     0x673, fskStandard,         "TM",      29 },
        {kAmd,       0x580, fskPowerManagement,  "tm",      4  },
        {kIntel,     0x673, fskPowerManagement,  "TM",      255},
        {kIntel,     0x673, fskStandard,         "Sse2",    26 },
        {kIntel,     0x673, fskStandard,         "SSE",     25 },
        {kIntel,     0x673, fskStandard,         "SS",      27 },
        {kIntel,     0x673, fskStandard,         "FP",      255},
        {kIntel,     0x673, fskStandard,         nulInside, 255},
        {kIntel,     0x673, fskStandard,         "FPU ",    255},
        {kIntel,     0x673, fskStandard,         "NOSUCH",  255},
        {kCyrix,     0x520, fskExtended,         "lm",      29 },
        {kAmd,       0x580, fskExtended,         "3dnow+",  30 },
 // The empty text finds the lowest empty slot.
        {kIntel,     0x673, fskStandard,         "",        10 },
        {kIntel,     0x673, fskStandardExtended, "",        0  },
        {kAmd,       0x580, fskPowerManagement,  "",        6  },
        {kAmd,       0x580, fskNone,             "",        0  },
    };
    // Each row reads as follows. AMD returns 22 for "MMX+" in every kind, including fskNone and
    // standard, whose slot 22 holds ACPI. Transmeta uses the AMD-style layout but not that rule,
    // so it finds 22 by searching only in its extended set. PGE becomes 9 for AMD family 5 model 0
    // at any stepping (0x500, 0x501), but stays 13 at 0x510. SEP becomes the empty slot 10 for AMD
    // family 6. The empty string matches the first empty slot: 10 standard, 0 standard extended, 6
    // after AMD power management's 0 to 5.
    for (const Case& c : cases) {
        UseCpu({.Vendor = c.vendor, .Signature = c.signature});
        EXPECT_EQ(NewFeatureSetDefinition(0, c.kind)->IndexOf(c.mnemonic), c.bit)
            << c.vendor << " " << std::hex << c.signature << " kind " << int(c.kind) << " '" << c.mnemonic << "'";
    }
}

// The definition is built while the machine reports Intel, and leaf 0 is then refilled as Cyrix.
// IndexOf now gives Cyrix's 24, so the vendor is read again at each call, while the layout and
// count stay Intel's.
TEST(FeatureSetDefinitionTest, IndexOfAsksTheVendorAnew) {
    auto machine = UseCpu({.Vendor = kIntel});
    Ref<IFeatureSetDefinition> definition = NewFeatureSetDefinition(0, fskStandard);
    EXPECT_EQ(definition->IndexOf("MMX+"), 255);
    // Fill rewrites processor 0's leaf table in place, so the definition already built sees the
    // change.
    Fill(machine->Leaves(0), {.Vendor = kCyrix});
    EXPECT_EQ(definition->IndexOf("MMX+"), 24);
    EXPECT_EQ(definition->GetCount()->GetValue(), 30u);  // the slots stay as built
}

TEST(CpuFeatureTest, FeaturesByPositionAndTheUnknownFeature) {
    // Every leaf-1 EDX bit is set, so any defined standard feature reports available.
    UseCpu({.Edx1 = 0xFFFFFFFF});
    Ref<ICpuFeatureSet> standard = Set(fskStandard);
    Ref<ICpuFeature> psn = standard->GetFeature(kStandardSerialNumber);
    EXPECT_EQ(psn->GetBitIndex(), 18);
    EXPECT_EQ(psn->GetMnemonic(), "PSN");
    EXPECT_EQ(psn->GetDescription(), "Processor serial number");
    EXPECT_TRUE(psn->GetAvailable()->GetValue());
    // 10 and 20 are empty slots, while 32, 200 and 255 lie outside 0 to 31. Every one of them
    // gives the same "RES" feature, which is never available even though every bit is set.
    for (uint8_t index : {10, 20, 32, 200, 255}) {
        Ref<ICpuFeature> unknown = standard->GetFeature(index);
        EXPECT_EQ(unknown->GetBitIndex(), 255) << int(index);
        EXPECT_EQ(unknown->GetMnemonic(), "RES");
        EXPECT_EQ(unknown->GetDescription(), "Reserved or unused");
        EXPECT_FALSE(unknown->GetAvailable()->GetValue());
    }
}

// The expected strings are copied exactly as the library returns them and are compared byte for
// byte. The processor-level GetFeatureByName finds names in any set: "TS" in power management and
// "LM" in extended.
TEST(CpuFeatureTest, DescriptionsAsTheLibraryWritesThem) {
    UseCpu({.Vendor = kAmd, .Signature = 0x580});
    struct Case {
        const char* mnemonic;
        const char* description;
    } cases[] = {
        {"CX8",    "CMPXCHG8 instrucion support"                  },
        {"PAE",    "Physical address exception"                   },
        {"ACPI",   "Thermal monitor and software controlled clock"},
        {"LM",     "AA-64 Long mode"                              },
        {"3DNOW+", "Extended 3DNow! extensions"                   },
        {"TS",     "Temperature Sensor"                           },
        {"IA-64",  "IA-64"                                        },
    };
    Ref<IProcessorFeatures> features = kvCpu().GetProcessor(0)->GetFeatures();
    for (const Case& c : cases)
        EXPECT_EQ(features->GetFeatureByName(c.mnemonic)->GetDescription(), c.description) << c.mnemonic;
}

TEST(CpuFeatureTest, AvailabilityComesFromTheSetsLeafAndRegister) {
    // Each leaf has every bit set in exactly one register, so a wrong leaf or register shows.
    struct Case {
        TCpuFeatureSetKind kind;
        uint8_t bit;
        uint32_t ecx1, edx1, edx81, edx87;
        bool available;
    } cases[] = {
        {fskStandard,         0,  0,        1u << 0,  0,        0,        true },
        {fskStandard,         0,  1u << 0,  0,        1u << 0,  1u << 0,  false},
        {fskStandard,         31, 0,        1u << 31, 0,        0,        true },
        {fskStandardExtended, 7,  1u << 7,  0,        0,        0,        true },
        {fskStandardExtended, 7,  0,        1u << 7,  1u << 7,  0,        false},
        {fskExtended,         29, 0,        0,        1u << 29, 0,        true },
        {fskExtended,         29, 1u << 29, 1u << 29, 0,        1u << 29, false},
        {fskPowerManagement,  4,  0,        0,        0,        1u << 4,  true },
        {fskPowerManagement,  4,  1u << 4,  1u << 4,  1u << 4,  0,        false},
    };
    for (const Case& c : cases) {
        UseCpu({.Vendor = kAmd,
                .Signature = 0x6A0,
                .Ecx1 = c.ecx1,
                .Edx1 = c.edx1,
                .MaxExtended = 0x80000008,
                .Edx81 = c.edx81,
                .Edx87 = c.edx87});
        EXPECT_EQ(Set(c.kind)->GetFeature(c.bit)->GetAvailable()->GetValue(), c.available)
            << "kind " << int(c.kind) << " bit " << int(c.bit);
    }
}

TEST(CpuFeatureTest, AvailabilityIsReadAnewAtEveryCall) {
    // Bit 23 of leaf 1 EDX is MMX.
    auto machine = UseCpu({.Edx1 = 1u << 23});
    Ref<ICpuFeature> mmx = kvCpu().GetProcessor(0)->GetFeatures()->GetFeatureByName("MMX");
    EXPECT_TRUE(mmx->GetAvailable()->GetValue());
    // The feature fetched earlier follows this edit, so availability is not cached.
    machine->Leaves(0)[1].Edx = 0;
    EXPECT_FALSE(mmx->GetAvailable()->GetValue());
    machine->Leaves(0)[1].Edx = 1u << 23;
    // Leaf 0 EAX is the highest standard leaf. At 0, leaf 1 is out of range, and MMX is
    // unavailable although its bit is set again.
    machine->Leaves(0)[0].Eax = 0;  // leaf 1 no longer supported
    EXPECT_FALSE(mmx->GetAvailable()->GetValue());
}

// Standard and standard extended need leaf 1, extended needs 0x80000001, and power management
// needs 0x80000007. For example, maxExtended 0x80000006 keeps extended but drops power management,
// so its count drops to 0. maxStandard 0 drops both standard sets. fskNone is never available. An
// unavailable set reports count 0, not the size of its layout.
TEST(CpuFeatureSetTest, AvailabilityAndCountFollowTheHighestLeaves) {
    struct Case {
        uint32_t maxStandard, maxExtended;
        bool available[5];   // by kind
        uint32_t counts[5];  // AMD style
    } cases[] = {
        {1, 0x80000008, {false, true, true, true, true},   {0, 30, 3, 24, 6}},
        {0, 0x80000007, {false, false, false, true, true}, {0, 0, 0, 24, 6} },
        {2, 0x80000006, {false, true, true, true, false},  {0, 30, 3, 24, 0}},
        {2, 0x80000001, {false, true, true, true, false},  {0, 30, 3, 24, 0}},
        {2, 0x80000000, {false, true, true, false, false}, {0, 30, 3, 0, 0} },
        {2, 0,          {false, true, true, false, false}, {0, 30, 3, 0, 0} },
    };
    for (const Case& c : cases) {
        UseCpu({.Vendor = kAmd, .MaxStandard = c.maxStandard, .Signature = 0x6A0, .MaxExtended = c.maxExtended});
        for (TCpuFeatureSetKind kind : kAllKinds) {
            Ref<ICpuFeatureSet> set = Set(kind);
            EXPECT_EQ(set->GetAvailable()->GetValue(), c.available[kind])
                << std::hex << c.maxStandard << "/" << c.maxExtended << " kind " << int(kind);
            EXPECT_EQ(set->GetCount()->GetValue(), c.counts[kind])
                << std::hex << c.maxStandard << "/" << c.maxExtended << " kind " << int(kind);
        }
    }
}

TEST(CpuFeatureSetTest, FeaturesOfAMissingLevelAreHandedOutButNotAvailable) {
    // The leaves are recorded with every bit set, but the maxima leave them out.
    UseCpu({.Vendor = kAmd,
            .MaxStandard = 0,
            .Signature = 0x6A0,
            .Ecx1 = ~0u,
            .Edx1 = ~0u,
            .MaxExtended = 0x80000000,
            .Edx81 = ~0u,
            .Edx87 = ~0u});
    for (TCpuFeatureSetKind kind : {fskStandard, fskStandardExtended, fskExtended, fskPowerManagement}) {
        Ref<ICpuFeatureSet> set = Set(kind);
        EXPECT_FALSE(set->GetAvailable()->GetValue());
        EXPECT_EQ(set->GetCount()->GetValue(), 0u);
        for (int bit = 0; bit < 32; ++bit)
            EXPECT_FALSE(set->GetFeature(static_cast<uint8_t>(bit))->GetAvailable()->GetValue());
    }
    // A set whose leaf is out of range still hands out features by name. "3DNOW" is found with its
    // mnemonic but is not available.
    EXPECT_EQ(Set(fskExtended)->GetFeatureByName("3DNOW")->GetMnemonic(), "3DNOW");
}

TEST(ProcessorFeaturesTest, FeatureByName) {
    struct Case {
        const char* vendor;
        uint32_t signature;
        // With fskNone, the processor-level lookup across all sets is used. Otherwise the named
        // set's lookup is used.
        TCpuFeatureSetKind set;  // fskNone: the processor's GetFeatureByName
        const char* mnemonic;
        uint8_t bit;
        const char* found;
    } cases[] = {
        {kIntel,     0x673, fskNone,     "sse2",   26,  "SSE2" },
        {kIntel,     0x673, fskNone,     "EST",    7,   "EST"  }, // the standard extended set
        {kIntel,     0x673, fskNone,     "TM",     255, "RES"  }, // row 9 sends it to power management
        {kIntel,     0x673, fskStandard, "TM",     29,  "TM"   },
        {kAmd,       0x580, fskNone,     "TM",     4,   "TM"   },
        {kTransmeta, 0x543, fskNone,     "tm",     4,   "TM"   },
        {kIntel,     0x673, fskNone,     "NX",     255, "RES"  }, // the generic extended set has no bit 20
        {kAmd,       0x580, fskNone,     "NX",     20,  "NX"   },
        {kCyrix,     0x520, fskNone,     "nx",     20,  "NX"   },
        {kAmd,       0x580, fskNone,     "3dnow",  31,  "3DNOW"},
        {kAmd,       0x580, fskNone,     "MMX+",   22,  "MMX+" },
        {kCyrix,     0x520, fskNone,     "MMX+",   24,  "MMX+" },
        {kAmd,       0x580, fskStandard, "MMX+",   22,  "ACPI" },
        {kAmd,       0x500, fskStandard, "PGE",    9,   "APIC" },
        {kAmd,       0x500, fskNone,     "pge",    9,   "APIC" },
        {kAmd,       0x630, fskStandard, "SEP",    255, "RES"  },
        {kAmd,       0x630, fskExtended, "SEP",    255, "RES"  },
        {kAmd,       0x630, fskNone,     "SEP",    255, "RES"  },
        {kAmd,       0x580, fskNone,     "SEP",    11,  "SEP"  },
        {kIntel,     0x673, fskNone,     "NOSUCH", 255, "RES"  },
        {kIntel,     0x673, fskStandard, "NOSUCH", 255, "RES"  },
        {kIntel,     0x673, fskNone,     "",       255, "RES"  },
    };
    // Rows to note. Intel "TM" at processor level ends in power management, which is empty for
    // Intel, so it gives RES rather than standard bit 29. A vendor rule that moves the index
    // returns whatever feature sits in that slot: AMD "MMX+" in the standard set gives ACPI, and
    // K5 "PGE" gives APIC. AMD family 6 "SEP" goes to empty slot 10 and gives RES. The empty name
    // gives RES at processor level, though a set's IndexOf("") gives an empty slot.
    for (const Case& c : cases) {
        UseCpu({.Vendor = c.vendor, .Signature = c.signature});
        Ref<ICpuFeature> feature = c.set == fskNone
                                       ? kvCpu().GetProcessor(0)->GetFeatures()->GetFeatureByName(c.mnemonic)
                                       : Set(c.set)->GetFeatureByName(c.mnemonic);
        EXPECT_EQ(feature->GetBitIndex(), c.bit) << c.vendor << " set " << int(c.set) << " " << c.mnemonic;
        EXPECT_EQ(feature->GetMnemonic(), c.found) << c.vendor << " set " << int(c.set) << " " << c.mnemonic;
    }
}

TEST(ProcessorFeaturesTest, AmdK5PgeIsTheApicRowTestedAtBit9) {
    // Only bit 13, PGE's usual position, is set.
    auto machine = UseCpu({.Vendor = kAmd, .Signature = 0x500, .Edx1 = 1u << 13});
    Ref<ICpuFeature> pge = Set(fskStandard)->GetFeatureByName("PGE");
    // The returned feature is the APIC row, description included.
    EXPECT_EQ(pge->GetDescription(), "APIC hardware support");
    EXPECT_FALSE(pge->GetAvailable()->GetValue());
    machine->Leaves(0)[1].Edx = 1u << 9;
    // Availability follows bit 9, the slot the AMD family 5 model 0 rule selects.
    EXPECT_TRUE(pge->GetAvailable()->GetValue());
}

// Standard sets consult leaf 0 and extended sets consult 0x80000000 when asked for availability.
// fskNone consults neither.
TEST(ProcessorFeaturesTest, EachSetAsksOnlyForItsOwnLevel) {
    auto machine = UseCpu({.Vendor = kAmd, .Signature = 0x6A0, .MaxExtended = 0x80000008});
    struct Case {
        TCpuFeatureSetKind kind;
        bool standard, extended;
    } cases[] = {
        {fskStandard,         true,  false},
        {fskStandardExtended, true,  false},
        {fskExtended,         false, true },
        {fskPowerManagement,  false, true },
        {fskNone,             false, false},
    };
    for (const Case& c : cases) {
        Ref<ICpuFeatureSet> set = Set(c.kind);
        // Cleared after the set is built, so only calls made by GetAvailable are logged.
        machine->ClearLog();
        set->GetAvailable();
        const auto& log = machine->Log();
        auto executed = [&](const char* entry) { return std::find(log.begin(), log.end(), entry) != log.end(); };
        EXPECT_EQ(executed("cpuid 0x00000000 on 0"), c.standard) << int(c.kind);
        EXPECT_EQ(executed("cpuid 0x80000000 on 0"), c.extended) << int(c.kind);
    }
}

TEST(ProcessorFeaturesTest, SetsAnswerForTheirOwnProcessor) {
    // Processor 1 is the only one with MMX and the only AMD processor.
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        Fill(leaves, {.Vendor = p == 1 ? kAmd : kIntel,
                      .Signature = 0x580,
                      .Edx1 = p == 1 ? 1u << 23 : 0u,
                      .MaxExtended = 0x80000008});
    });
    Ref<IProcessorFeatures> one = kvCpu().GetProcessor(1)->GetFeatures();
    EXPECT_TRUE(one->GetFeatureByName("MMX")->GetAvailable()->GetValue());
    // AMD style gives 6 power-management slots; Intel on processor 0 gives 0.
    EXPECT_EQ(one->GetPowerManagement()->GetCount()->GetValue(), 6u);
    Ref<IProcessorFeatures> zero = kvCpu().GetProcessor(0)->GetFeatures();
    EXPECT_FALSE(zero->GetFeatureByName("MMX")->GetAvailable()->GetValue());
    EXPECT_EQ(zero->GetPowerManagement()->GetCount()->GetValue(), 0u);
}

// ---- this real machine ----

TEST(FeaturesRealMachineTest, AvailabilityMatchesTheInstruction) {
    // From here sets are built on the running machine, not a simulated one.
    UsePlatform(nullptr);
    unsigned maxStandard, maxExtended, b, c, d, ecx1 = 0, edx1 = 0, edx81 = 0, edx87 = 0;
    __cpuid(0, maxStandard, b, c, d);
    // Only leaves within the reported maxima are read, and the rest stay 0. This matches the rule
    // above that a set beyond the highest leaf has nothing available.
    if (maxStandard >= 1) __cpuid(1, b, b, ecx1, edx1);
    __cpuid(0x80000000u, maxExtended, b, c, d);
    // b and c are scratch. Only EDX of the extended leaves is used.
    if (maxExtended >= 0x80000001u) __cpuid(0x80000001u, b, b, c, edx81);
    if (maxExtended >= 0x80000007u) __cpuid(0x80000007u, b, b, c, edx87);
    // Indexed by kind. Slot 0 stands for fskNone and is never compared. ECX1 comes after EDX1
    // because standard extended follows standard.
    const uint32_t registers[] = {0, edx1, ecx1, edx81, edx87};

    Ref<IProcessorFeatures> features = kvCpu().GetProcessor(0)->GetFeatures();
    // Set(fskNone) only fills index 0, so sets[kind] lines up with registers[kind].
    const Ref<ICpuFeatureSet> sets[] = {Set(fskNone), features->GetStandard(), features->GetStandardExtended(),
                                        features->GetExtended(), features->GetPowerManagement()};
    for (TCpuFeatureSetKind kind : {fskStandard, fskStandardExtended, fskExtended, fskPowerManagement}) {
        for (uint8_t bit = 0; bit < 32; ++bit) {
            Ref<ICpuFeature> feature = sets[kind]->GetFeature(bit);
            // A bit counts as available only if its slot is defined and its register bit is set,
            // so empty slots are expected to be unavailable.
            const bool expected = feature->GetBitIndex() != kNoFeature && (registers[kind] >> bit) & 1u;
            EXPECT_EQ(feature->GetAvailable()->GetValue(), expected) << "kind " << int(kind) << " bit " << int(bit);
        }
    }
    // Lower-case "sse2" must resolve to leaf 1 EDX bit 26 through the processor-level name lookup.
    EXPECT_EQ(features->GetFeatureByName("sse2")->GetAvailable()->GetValue(), ((edx1 >> 26) & 1u) != 0);
}

}  // namespace
}  // namespace kv
