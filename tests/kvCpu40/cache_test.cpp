/*
 * Checks how the six caches of a processor are filled, from Intel leaf-2 descriptors or from the
 * extended leaves 0x80000005 and 0x80000006, and which reader the vendor picks. Each test builds a
 * simulated machine with UseMachine and the cache_machines helpers. It gets cache objects from
 * kvCpu() or the NewCacheBy factories and compares what Read and ReadAll collect with expected
 * CacheFacts. Count reads the machine's cpuid log to show which leaves each object runs and on
 * which processor. Later tests change leaves after an object exists to show when registers are
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvCpu40/Cache.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/cache_machines.h"

namespace kv {
namespace {

using namespace cachetest;

// Goes through the public processor object, so the vendor's cache method picks the reader.
SixCaches CachesOf(uint8_t processor) { return ReadAll(kvCpu().GetProcessor(processor)->GetCache()); }

size_t Count(const SimulatedMachine& machine, const std::string& entry) {
    return static_cast<size_t>(std::count(machine.Log().begin(), machine.Log().end(), entry));
}

TEST(CacheByDescriptorTest, IntelExample) {
    UseMachine(1, [](LeafTable& leaves, uint32_t) {
        // DescriptorLeaf puts the repeat count 1 in position 1 and the five bytes in positions 2
        // to 6. Only bytes that match rows of the library's table fill a cache: instruction,
        // unified and level 3 stay kNoCache, and the trace cache has a line size of 0.
        SetIntel(leaves, 0xF12, 0, DescriptorLeaf({0x50, 0x5B, 0x66, 0x70, 0x7A}));
    });
    EXPECT_EQ(CachesOf(0), (SixCaches{
                               kNoCache,
                               {true, 8192,   64, "4-Way", 4},
                               kNoCache,
                               {true, 262144, 64, "8-Way", 6},
                               kNoCache,
                               {true, 12288,  0,  "8-Way", 6}
    }));
}

// The last matching row of the table decides, whatever the order of the bytes. Descriptor
// 0x40 (size 0) overrides the level-2 rows before it in the table and yields to those after.
TEST(CacheByDescriptorTest, LastMatchingRowAndDescriptorForty) {
    struct Case {
        std::initializer_list<uint8_t> descriptors;
        CacheFacts level2;
        CacheFacts level3;
    } cases[] = {
        {{0x40},             kNoCache,                        kNoCache                       },
        {{0x40, 0x7C},       {true, 1048576, 64, "8-Way", 6}, kNoCache                       },
        {{0x40, 0x3C},       kNoCache,                        kNoCache                       },
        {{0x3C, 0x40},       kNoCache,                        kNoCache                       },
        {{0x40, 0x3B},       kNoCache,                        kNoCache                       },
        {{0x7C, 0x3C},       {true, 1048576, 64, "8-Way", 6}, kNoCache                       },
        {{0x43, 0x41},       {true, 524288, 32, "4-Way", 4},  kNoCache                       },
        {{0x40, 0x22},       kNoCache,                        kNoCache                       },
        {{0x29, 0x23, 0x43}, {true, 524288, 32, "4-Way", 4},  {true, 4194304, 64, "8-Way", 6}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh machine, so no case sees another case's leaf 2.
        UseMachine(1, [&](LeafTable& leaves, uint32_t) { SetIntel(leaves, 0x6B1, 0, DescriptorLeaf(c.descriptors)); });
        Ref<IProcessorCache> cache = kvCpu().GetProcessor(0)->GetCache();
        // Copies the bytes into ints so the trace prints them as numbers.
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.descriptors.begin(), c.descriptors.end())));
        EXPECT_EQ(Read(cache->GetLevel2()), c.level2);
        EXPECT_EQ(Read(cache->GetLevel3()), c.level3);
    }
}

// Processors whose caches come from the extended leaves; the vendor and the family enter
// the level-2 cache only.
TEST(CacheByExtendedCpuidTest, VendorExamples) {
    // Leaf 0x80000006 ECX holds the size in KB in bits 16 to 31, the associativity code in bits 12
    // to 15 and the line size in bits 0 to 7: on AMD family 15, 0x02008040 gives 512 KB, code 8
    // and 64-byte lines. Centaur takes the size from bits 24 to 31 only, so 0x40128040 is 64 KB
    // there but 0x4012 KB on AMD. AMD family 6 reads code 4 as 16 ways, while Transmeta keeps 4
    // ways for the same 0x01004040.
    struct Case {
        const char* what;
        const char* vendor;
        uint32_t signature;
        uint32_t maxExtended;
        TCpuidRegisters level1;  // leaf 0x80000005
        uint32_t level2Ecx;      // leaf 0x80000006
        // Leaf 0x80000005 ECX gives the data cache and EDX the instruction cache, with size in KB
        // in bits 24 to 31, ways in 16 to 23 and line size in 0 to 7: 0x40020140 is 64 KB, 2 ways,
        // 64 bytes, and 0x20040120 is 32 KB, 4 ways, 32 bytes.
        CacheFacts instruction, data, level2;
    } cases[] = {
        {"AMD family 15",
         "AuthenticAMD", 0xF48,
         0x80000006, {},
         0x02008040, kNoCache,
         kNoCache,                      {true, 524288, 64, "16-Way", 8}        },
        {"AMD family 6 reports code 4",
         "AuthenticAMD", 0x642,
         0x80000006, {},
         0x01004040, kNoCache,
         kNoCache,                      {true, 262144, 64, "16-Way", 8}        },
        {"AMD family 6 without level 2",
         "AuthenticAMD", 0x642,
         0x80000006, {},
         0x00004040, kNoCache,
         kNoCache,                      kNoCache                               },
        {"Via: bits 24-31 only",
         "CentaurHauls", 0x698,
         0x80000006, {},
         0x40128040, kNoCache,
         kNoCache,                      {true, 65536, 64, "16-Way", 8}         },
        {"Via: bits 16-23 clear",
         "CentaurHauls", 0x698,
         0x80000006, {},
         0x40008040, kNoCache,
         kNoCache,                      {true, 65536, 64, "16-Way", 8}         },
        {"the same ECX on AMD",
         "AuthenticAMD", 0xF48,
         0x80000006, {},
         0x40128040, kNoCache,
         kNoCache,                      {true, 0x4012u * 1024, 64, "16-Way", 8}},
        {"AMD level 1",
         "AuthenticAMD", 0x622,
         0x80000006, {0, 0, 0x40020140, 0x20040120},
         0,          {true, 32768, 32, "4-Way", 4},
         {true, 65536, 64, "2-Way", 2},
         kNoCache                                                              },
        {"Transmeta",
         "GenuineTMx86", 0x543,
         0x80000006, {0, 0, 0x40020140, 0x20040120},
         0x01004040, {true, 32768, 32, "4-Way", 4},
         {true, 65536, 64, "2-Way", 2},
         {true, 262144, 64, "4-Way", 4}                                        },
        {"no extended range",
         "AuthenticAMD", 0xF48,
         0,          {0, 0, 0x40020140, 0x20040120},
         0x02008040, kNoCache,
         kNoCache,                      kNoCache                               },
        {"level 2 leaf beyond the range",
         "AuthenticAMD", 0xF48,
         0x80000005, {0, 0, 0x40020140, 0},
         0x02008040, kNoCache,
         {true, 65536, 64, "2-Way", 2},
         kNoCache                                                              },
    };
    for (const Case& c : cases) {
        UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            // With the highest standard leaf at 1, leaf 2 is out of reach. A maxExtended of 0
            // drops the extended range, and 0x80000005 stops short of the level-2 leaf, whose
            // registers are set but must be ignored.
            SetVendor(leaves, c.vendor, 1, c.maxExtended);
            leaves[1] = {c.signature, 0, 0, 0};
            leaves[0x80000005] = c.level1;
            leaves[0x80000006] = {0, 0, c.level2Ecx, 0};
        });
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CachesOf(0), (SixCaches{c.instruction, c.data, kNoCache, c.level2, kNoCache, kNoCache}));
    }
}

// Leaf 0x80000005 bits 16-23 count the ways of a level-1 cache.
TEST(CacheByExtendedCpuidTest, LevelOneWays) {
    struct Case {
        uint32_t ways;
        const char* text;
    } cases[] = {
        {0,   "None"  },
        {1,   "Direct"},
        {2,   "2-Way" },
        {3,   "2-Way" },
        {4,   "4-Way" },
        {7,   "4-Way" },
        {8,   "8-Way" },
        {15,  "8-Way" },
        {16,  "16-Way"},
        {254, "16-Way"},
        {255, "Full"  }
    };
    for (const Case& c : cases) {
        UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            SetVendor(leaves, "AuthenticAMD", 1, 0x80000005);
            // The shift binds tighter than |, so the number of ways lands in bits 16 to 23 of a 64
            // KB data cache and a 32 KB instruction cache. Counts between table values round down,
            // 3 to 2 ways and 254 to 16, and only 255 means Full.
            leaves[0x80000005] = {0, 0, 0x40000040 | c.ways << 16, 0x20000020 | c.ways << 16};
        });
        Ref<ICpuSegmentedCache> level1 = kvCpu().GetProcessor(0)->GetCache()->GetLevel1();
        EXPECT_EQ(level1->GetData()->GetAssociativity()->AsString(), c.text) << c.ways;
        EXPECT_EQ(level1->GetInstruction()->GetAssociativity()->AsString(), c.text) << c.ways;
    }
}

// Leaf 0x80000006 ECX bits 12-15: the codes of the associativity table, and the codes
// between them.
TEST(CacheByExtendedCpuidTest, LevelTwoCodes) {
    const char* texts[16] = {"None",   "Direct", "2-Way",  "2-Way",  "4-Way",  "4-Way",  "8-Way",  "8-Way",
                             "16-Way", "16-Way", "16-Way", "16-Way", "16-Way", "16-Way", "16-Way", "Full"};
    // Codes between table values take the next lower one: 3 reads as 2 ways, 5 as 4, 7 as 6, and 9
    // to 14 as 16 ways. Code 0 still yields an available cache, because the size bits are nonzero.
    const uint32_t codes[16] = {0, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 8, 8, 8, 8, 15};
    for (uint32_t code = 0; code < 16; ++code) {
        UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            SetVendor(leaves, "AuthenticAMD", 1, 0x80000006);
            // Family 15, so the AMD family-6 reading of code 4 does not apply.
            leaves[1] = {0xF48, 0, 0, 0};
            // 0x02000040 is 512 KB with 64-byte lines, and the code under test goes into bits 12
            // to 15.
            leaves[0x80000006] = {0, 0, 0x02000040 | code << 12, 0};
        });
        EXPECT_EQ(Read(kvCpu().GetProcessor(0)->GetCache()->GetLevel2()),
                  (CacheFacts{true, 524288, 64, texts[code], codes[code]}))
            << code;
    }
}

// The vendor's cache method chooses the reader: 1 the extended leaves, any other value the
// descriptors, which come from leaf 2 on Intel processors and from the extended leaves on
// the others.
TEST(ProcessorCacheTest, CacheMethodOfTheVendorChoosesTheReader) {
    struct Case {
        const char* vendor;
        uint32_t dataSize;
    } cases[] = {
        {"GenuineIntel", 32768}, // descriptor 0x2C of leaf 2
        {"AuthenticAMD", 65536},
        {"CentaurHauls", 65536},
        {"GenuineTMx86", 65536}, // ECX bits 24-31
        {"CyrixInstead", 8192 },
        {"RiseRiseRise", 8192 },
        {"NexGenDriven", 8192 },
        {"UMC UMC UMC ", 8192 },
        {"SomeoneElse!", 8192 }, // descriptor 0x66 of leaf 0x80000005
    };
    for (const Case& c : cases) {
        UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            // Every case has the same leaves, so only the vendor string decides the reader and
            // where its bytes come from.
            SetVendor(leaves, c.vendor, 2, 0x80000006);
            leaves[1] = {0x543, 0, 0, 0};
            leaves[2] = DescriptorLeaf({0x2C});
            // For vendors of the descriptor method, the low byte 0x66 of EAX counts as a
            // descriptor, though leaf 2 uses its low byte for the repeat count. Bits 24 to 31 of
            // ECX give the 64 KB that the extended method reports.
            leaves[0x80000005] = {0x00000066, 0, 0x40020140, 0};
        });
        EXPECT_EQ(kvCpu().GetProcessor(0)->GetCache()->GetLevel1()->GetData()->GetSize()->GetValue(), c.dataSize)
            << c.vendor;
    }
}

TEST(ProcessorCacheTest, UnifiedCacheIsNeverAvailable) {
    for (const char* vendor : {"GenuineIntel", "AuthenticAMD"}) {
        UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            SetVendor(leaves, vendor, 2, 0x80000006);
            // Even with nine descriptor bytes and every bit set in 0x80000005 EAX and EBX, the
            // unified level-1 cache stays kNoCache under both readers.
            leaves[2] = DescriptorLeaf({0x06, 0x0A, 0x2C, 0x30, 0x66, 0x67, 0x68, 0x08, 0x0C});
            leaves[0x80000005] = {0xFFFFFFFF, 0xFFFFFFFF, 0x40020140, 0x40020140};
        });
        EXPECT_EQ(Read(kvCpu().GetProcessor(0)->GetCache()->GetLevel1()->GetUnified()), kNoCache) << vendor;
    }
}

// Every object reads the processor when it is made; the extended reader asks for the
// vendor again at every call.
TEST(ProcessorCacheTest, NothingIsKeptBetweenObjects) {
    auto machine =
        UseMachine(1, [](LeafTable& leaves, uint32_t) { SetIntel(leaves, 0x673, 0, DescriptorLeaf({0x43})); });
    Ref<ICacheInformation> before = kvCpu().GetProcessor(0)->GetCache()->GetLevel2();
    // The earlier object still reports 512 KB from 0x43, while a new object reads 0x44 as 1 MB.
    machine->Leaves(0)[2] = DescriptorLeaf({0x44});
    EXPECT_EQ(before->GetSize()->GetValue(), 524288u);
    EXPECT_EQ(kvCpu().GetProcessor(0)->GetCache()->GetLevel2()->GetSize()->GetValue(), 1048576u);

    machine = UseMachine(1, [](LeafTable& leaves, uint32_t) {
        SetVendor(leaves, "CentaurHauls", 1, 0x80000006);
        leaves[0x80000006] = {0, 0, 0x40128040, 0};
    });
    Ref<ICacheInformation> level2 = NewCacheByExtendedCpuid(0, ckLevel2);
    EXPECT_EQ(level2->GetSize()->GetValue(), 65536u);
    // Only the vendor changes: the same ECX 0x40128040 is now read with all of bits 16 to 31,
    // giving 0x4012 KB instead of 64 KB.
    SetVendor(machine->Leaves(0), "AuthenticAMD", 1, 0x80000006);
    EXPECT_EQ(level2->GetSize()->GetValue(), 0x4012u * 1024);
}

// On a two-processor machine every leaf runs on the processor asked about. Under the
// descriptor method each cache object reads leaf 2 twice (repeat count, then the bytes)
// and the unified cache, which no descriptor describes, reads nothing; under the extended
// method the three level-1 and level-2 objects read their leaf once and the others none.
TEST(ProcessorCacheTest, PlatformCallsOfTheSixCaches) {
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t) {
        SetIntel(leaves, 0x673, 0, DescriptorLeaf({0x08, 0x0C, 0x43}));
    });
    // Starts from an empty log, so only the calls of ReadAll below are counted.
    machine->ClearLog();
    ReadAll(kvCpu().GetProcessor(1)->GetCache());
    // Five objects, all but the unified one, run leaf 2 twice each, which makes 10 calls.
    EXPECT_EQ(Count(*machine, "cpuid 0x00000002 on 1"), 10u);
    for (const std::string& entry : machine->Log()) {
        // rfind at position 0 tests whether the entry starts with "cpuid", which also makes it
        // long enough to take its last four characters.
        if (entry.rfind("cpuid", 0) == 0) {
            EXPECT_EQ(entry.substr(entry.size() - 4), "on 1") << entry;
        }
    }
    machine->ClearLog();
    NewCacheByDescriptor(1, ckUnified);
    EXPECT_TRUE(machine->Log().empty());

    machine = UseMachine(2, [](LeafTable& leaves, uint32_t) {
        SetVendor(leaves, "AuthenticAMD", 1, 0x80000006);
        leaves[1] = {0xF48, 0, 0, 0};
        // The level-1 data and instruction caches are both 64 KB, 2-way, with 64-byte lines; level
        // 2 is 512 KB, code 8.
        leaves[0x80000005] = {0, 0, 0x40020140, 0x40020140};
        leaves[0x80000006] = {0, 0, 0x02008040, 0};
    });
    machine->ClearLog();
    EXPECT_EQ(ReadAll(kvCpu().GetProcessor(1)->GetCache()).Level2, (CacheFacts{true, 524288, 64, "16-Way", 8}));
    // The instruction and data objects read 0x80000005 once each, the level-2 object reads
    // 0x80000006 once, and level 3 and trace read neither.
    EXPECT_EQ(Count(*machine, "cpuid 0x80000005 on 1"), 2u);
    EXPECT_EQ(Count(*machine, "cpuid 0x80000006 on 1"), 1u);
}

}  // namespace
}  // namespace kv
