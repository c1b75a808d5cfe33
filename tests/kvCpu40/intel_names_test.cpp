/*
 * Tests NewIntelProcessorLookup(n)->GetName() on simulated Intel machines that SetIntel fills from
 * a signature, a brand index, leaf-2 cache descriptors and leaf-1 EDX. The expected names show the
 * order of the lookup. A brand index that table A names decides first, sometimes with the
 * signature. Otherwise table B decides by family and model; for family 6 it also uses the level-2
 * size from the descriptors, the processor-type bits and the serial-number bit. Any signature no
 * row matches becomes "Intel x86 Family F Model M Stepping S". One test reads the machine's log to
 * show that leaf 2 is queried only when table B needs it, and another that each processor is named
 * from its own leaves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kvCpu40/ProcessorName.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/cache_machines.h"

namespace kv {
namespace {

using namespace cachetest;

// In family 6 model 6, setting this bit turns "Intel Celeron" into "Intel Mobile Celeron".
constexpr uint32_t kSerialNumber = 1u << 18;  // leaf 1 EDX, PSN

// One simulated processor. Descriptors are the bytes placed in leaf 2, and features defaults to no
// leaf-1 EDX bits.
struct Processor {
    uint32_t signature;
    uint32_t brandIndex;
    std::initializer_list<uint8_t> descriptors;  // leaf 2
    uint32_t features = 0;                       // leaf 1 EDX
};

// Installs a single-processor machine and returns it, so a test can read and clear its call log.
std::shared_ptr<SimulatedMachine> UseIntel(const Processor& p) {
    return UseMachine(1, [&](LeafTable& leaves, uint32_t) {
        SetIntel(leaves, p.signature, p.brandIndex, DescriptorLeaf(p.descriptors), p.features);
    });
}

// Builds a fresh machine for each call and names processor 0.
std::string IntelName(const Processor& p) {
    UseIntel(p);
    return NewIntelProcessorLookup(0)->GetName();
}

// A family-6 model-5 processor with a 1 MiB level-2 cache: table B names it "Intel
// Pentium II Xeon", so a brand index that table A leaves empty shows that name.
constexpr uint32_t kModel5 = 0x652;

// Every row has descriptor 0x44, so table B would say Pentium II Xeon for kModel5. Indices 0, 16,
// 200 and 255 fall through to that name. Some indices depend on the signature: 3 gives Celeron at
// 0x6B1 but Xeon at 0x6B4 and 0x6B0, and 8 gives Pentium 4 at 0xF12 but the other name at 0xF13.
TEST(IntelNamesTest, BrandIndexTable) {
    struct Case {
        uint32_t brandIndex;
        uint32_t signature;
        const char* name;
    } cases[] = {
        {0,   kModel5, "Intel Pentium II Xeon"   },
        {1,   kModel5, "Intel Celeron"           },
        {2,   kModel5, "Intel Pentium III"       },
        {2,   0x683,   "Intel Pentium III"       }, // table B has no model 8
        {3,   0x6B1,   "Intel Celeron"           },
        {3,   0x6B4,   "Intel Pentium III Xeon"  },
        {3,   0x6B0,   "Intel Pentium III Xeon"  },
        {4,   kModel5, "Intel Pentium III"       },
        {5,   kModel5, "Intel Pentium II Xeon"   },
        {6,   kModel5, "Intel Mobile Pentium III"},
        {7,   kModel5, "Intel Mobile Celeron"    },
        {8,   0xF12,   "Intel Pentium 4"         },
        {8,   0xF13,   "Intel Geniune Processor" },
        {9,   0xF12,   "Intel Pentium 4"         },
        {9,   0xF29,   "Intel Geniune Processor" },
        {10,  kModel5, "Intel Celeron"           },
        {11,  0xF12,   "Intel Xeon MP"           },
        {11,  0xF29,   "Intel Xeon"              },
        {12,  kModel5, "Intel Xeon MP"           },
        {13,  kModel5, "Intel Pentium II Xeon"   },
        {14,  0xF12,   "Intel Xeon"              },
        {14,  0xF24,   "Intel Mobile Pentium 4"  },
        {15,  kModel5, "Intel Mobile Celeron"    },
        {16,  kModel5, "Intel Pentium II Xeon"   },
        {200, kModel5, "Intel Pentium II Xeon"   },
        {255, kModel5, "Intel Pentium II Xeon"   },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntelName({c.signature, c.brandIndex, {0x44}}), c.name)
            << c.brandIndex << " " << std::hex << c.signature;
}

// Family 6: the level-2 size (from the descriptors), the processor type and the
// serial-number feature.
TEST(IntelNamesTest, FamilySixRows) {
    // Signature bits 12 and 13 are the processor type: 0x1633 has type 1 and gives Overdrive,
    // while 0x0633 and 0x2633 do not. For 0x652 the name goes by level-2 size: none or 0x40 gives
    // Celeron, 0x41 and 0x43 give Pentium II, and 0x44 or more gives Xeon. 0x10676 has extended
    // model 1, so model 1*16+7=23, which no row matches.
    struct Case {
        Processor processor;
        const char* name;
    } cases[] = {
        {{0x601, 0, {}},                    "Intel Pentium Pro"                     },
        {{0x611, 0, {0x44}},                "Intel Pentium Pro"                     },
        {{0x1633, 0, {}},                   "Intel Pentium II Overdrive"            },
        {{0x0633, 0, {}},                   "Intel Pentium II"                      },
        {{0x2633, 0, {}},                   "Intel Pentium II"                      },
        {{0x652, 0, {}},                    "Intel Celeron"                         },
        {{0x652, 0, {0x40}},                "Intel Celeron"                         },
        {{0x652, 0, {0x41}},                "Intel Pentium II"                      }, // exactly 128 KiB
        {{0x652, 0, {0x43}},                "Intel Pentium II"                      },
        {{0x652, 0, {0x44}},                "Intel Pentium II Xeon"                 }, // exactly 1 MiB
        {{0x652, 0, {0x45}},                "Intel Pentium II Xeon"                 },
        {{0x660, 0, {}},                    "Intel Celeron"                         },
        {{0x660, 0, {}, kSerialNumber},     "Intel Mobile Celeron"                  },
        {{0x66A, 0, {0x41}},                "Intel Mobile Pentium II"               }, // 128 KiB is not below 128 KiB
        {{0x66A, 0, {0x42}},                "Intel Mobile Pentium II"               },
        {{0x66A, 0, {0x42}, kSerialNumber}, "Intel Mobile Pentium II"               },
        {{0x673, 0, {}},                    "Intel Pentium III"                     },
        {{0x673, 0, {0x43}},                "Intel Pentium III"                     },
        {{0x673, 0, {0x44}},                "Intel Pentium III Xeon"                },
        {{0x621, 0, {0x43}},                "Intel x86 Family 6 Model 2 Stepping 1" },
        {{0x644, 0, {}},                    "Intel x86 Family 6 Model 4 Stepping 4" },
        {{0x683, 0, {0x82}},                "Intel x86 Family 6 Model 8 Stepping 3" },
        {{0x10676, 0, {}},                  "Intel x86 Family 6 Model 23 Stepping 6"}, // extended model
    };
    // The expected strings are compared exactly, spelling included.
    for (const Case& c : cases) EXPECT_EQ(IntelName(c.processor), c.name) << std::hex << c.processor.signature;
}

// Each row has brand index 0 and descriptor 0x44. Family 4 and 5 names come from the model alone.
// 0xF29 and 0x306C3 (model 3*16+12=60) match no row and fall back to the generic text.
TEST(IntelNamesTest, OtherFamilies) {
    struct Case {
        uint32_t signature;
        const char* name;
    } cases[] = {
        {0x440,   "Intel 80486SX"                         },
        {0x470,   "Intel 80486DX2"                        },
        {0x480,   "Intel 80486DX4"                        },
        {0x410,   "Intel x86 Family 4 Model 1 Stepping 0" },
        {0x500,   "Intel Pentium"                         },
        {0x525,   "Intel Pentium"                         },
        {0x531,   "Intel Pentium Overdrive"               },
        {0x543,   "Intel Pentium MMX"                     },
        {0x570,   "Intel Pentium"                         },
        {0x581,   "Intel x86 Family 5 Model 8 Stepping 1" },
        {0xF29,   "Intel x86 Family 15 Model 2 Stepping 9"},
        {0x306C3, "Intel x86 Family 6 Model 60 Stepping 3"},
        {0x300,   "Intel x86 Family 3 Model 0 Stepping 0" },
    };
    for (const Case& c : cases) EXPECT_EQ(IntelName({c.signature, 0, {0x44}}), c.name) << std::hex << c.signature;
}

// The level-2 cache is read only for family 6, then whatever the model; a brand index that
// names the processor ends the lookup before it.
TEST(IntelNamesTest, LevelTwoIsReadOnlyWhenTableBNeedsIt) {
    // Family 6 reads leaf 2 even for model 8, which has no named row. A brand index that names the
    // processor (2 at 0x673) ends the lookup first. Families 5 and 15 never read leaf 2.
    struct Case {
        uint32_t signature;
        uint32_t brandIndex;
        bool readsLeafTwo;
    } cases[] = {
        {0x601, 0, true },
        {0x683, 0, true },
        {0x673, 2, false},
        {0x543, 0, false},
        {0xF29, 0, false}
    };
    for (const Case& c : cases) {
        auto machine = UseIntel({c.signature, c.brandIndex, {0x43}});
        // Cleared after the machine is built, so only the calls made by GetName are counted.
        machine->ClearLog();
        NewIntelProcessorLookup(0)->GetName();
        const bool read = std::count(machine->Log().begin(), machine->Log().end(), "cpuid 0x00000002 on 0") > 0;
        EXPECT_EQ(read, c.readsLeafTwo) << std::hex << c.signature;
    }
}

TEST(IntelNamesTest, ProcessorAskedAbout) {
    // Both processors share a signature and differ only in level-2 size, 0x43 against 0x44.
    // Different names then prove each lookup reads its own processor's leaf 2.
    UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        SetIntel(leaves, 0x652, 0, DescriptorLeaf({static_cast<uint8_t>(p == 0 ? 0x43 : 0x44)}));
    });
    EXPECT_EQ(NewIntelProcessorLookup(0)->GetName(), "Intel Pentium II");
    EXPECT_EQ(NewIntelProcessorLookup(1)->GetName(), "Intel Pentium II Xeon");
}

}  // namespace
}  // namespace kv
