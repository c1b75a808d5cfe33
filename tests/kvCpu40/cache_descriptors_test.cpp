/*
 * Checks the byte positions and the associativity objects of the cache code against small
 * simulated machines. Each test installs a machine through UseMachine with leaf tables built by
 * the cache_machines helpers. It then makes objects with NewCpuCacheDescriptors or
 * NewCpuCacheAssociativity for one processor and cache kind and compares what they report.
 * Positions reads all sixteen positions at once, and Executions counts entries of the machine's
 * cpuid log to show how often a leaf ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvCpu40/CacheDescriptors.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/cache_machines.h"

namespace kv {
namespace {

using namespace cachetest;

// Collects positions 1 to 16 in order, so index i of the vector holds position i + 1; positions
// outside that range are checked on their own.
std::vector<int32_t> Positions(ICpuCacheDescriptors& descriptors) {
    std::vector<int32_t> values;
    for (int32_t p = 1; p <= 16; ++p) values.push_back(descriptors.GetDescriptor(p));
    return values;
}

// Counts only log entries equal to "cpuid <leaf> on 0", so leaf must be spelled as the log spells
// it, eight hex digits after 0x, and calls on other processors are not counted.
size_t Executions(const SimulatedMachine& machine, const std::string& leaf) {
    return static_cast<size_t>(std::count(machine.Log().begin(), machine.Log().end(), "cpuid " + leaf + " on 0"));
}

TEST(CacheDescriptorsTest, IntelLeafTwoBytesByPosition) {
    // Position n is byte (n - 1) % 4 of register (n - 1) / 4, low byte first: EAX 0x665B5001 gives
    // 0x01, 0x50, 0x5B, 0x66 for positions 1 to 4, and EDX 0x007A7000 gives 0x00, 0x70, 0x7A, 0x00
    // for 13 to 16.
    UseMachine(1, [](LeafTable& leaves, uint32_t) { SetIntel(leaves, 0x673, 0, {0x665B5001, 0, 0, 0x007A7000}); });
    Ref<ICpuCacheDescriptors> descriptors = NewCpuCacheDescriptors(0, ckData);
    EXPECT_EQ(Positions(*descriptors),
              (std::vector<int32_t>{0x01, 0x50, 0x5B, 0x66, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x70, 0x7A, 0x00}));
    struct Case {
        int32_t value;
        bool present;
    } cases[] = {
        {0x7A,  true },
        {0x70,  true },
        {0x50,  true },
        {0x01,  true },
        {0,     true },
        {0x2C,  false},
        {0x100, false},
        {-1,    false}
    };
    // Zero is present because EBX and ECX fill positions 5 to 12 with zeros, and 0x01 matches the
    // repeat count in position 1; 0x100 and -1 never match since each position holds one byte.
    for (const Case& c : cases) EXPECT_EQ(descriptors->HasDescriptor(c.value)->GetValue(), c.present) << c.value;
    // Positions outside 1 to 16 read as 0 rather than failing.
    for (int32_t outside : {0, 17, -1, 1000}) EXPECT_EQ(descriptors->GetDescriptor(outside), 0) << outside;
}

TEST(CacheDescriptorsTest, RegisterWithBitThirtyOneGivesFourZeros) {
    UseMachine(1, [](LeafTable& leaves, uint32_t) {
        // EBX and ECX have bit 31 set, so positions 5 to 12 read 0 and their bytes 0x2C and 0x30
        // are lost; EDX 0x7FFFFFFF has it clear and keeps 0xFF, 0xFF, 0xFF, 0x7F.
        SetIntel(leaves, 0x673, 0, {0x00000001, 0x80402C30, 0xFFFFFFFF, 0x7FFFFFFF});
    });
    Ref<ICpuCacheDescriptors> descriptors = NewCpuCacheDescriptors(0, ckLevel2);
    EXPECT_EQ(Positions(*descriptors),
              (std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_FALSE(descriptors->HasDescriptor(0x2C)->GetValue());
    EXPECT_FALSE(descriptors->HasDescriptor(0x30)->GetValue());
}

// Leaf 2 is executed once for its repeat count and then that many times in a row; a count
// of 0 executes nothing more and leaves every position 0.
TEST(CacheDescriptorsTest, IntelRepeatCount) {
    struct Case {
        uint8_t count;
        size_t executions;
        int32_t second;
    } cases[] = {
        {1, 2, 0x2C},
        {3, 4, 0x2C},
        {0, 1, 0   }
    };
    for (const Case& c : cases) {
        auto machine = UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            // The low byte of EAX is the repeat count and 0x2C sits in position 2; the simulated
            // leaf returns the same registers on every call, so position 2 is 0x2C for any nonzero
            // count.
            SetIntel(leaves, 0x673, 0, {0x00002C00u | c.count, 0, 0, 0});
        });
        // Starts from an empty log, so only the calls made while the descriptors object is built
        // are counted.
        machine->ClearLog();
        Ref<ICpuCacheDescriptors> descriptors = NewCpuCacheDescriptors(0, ckData);
        EXPECT_EQ(Executions(*machine, "0x00000002"), c.executions) << int(c.count);
        EXPECT_EQ(descriptors->GetDescriptor(1), c.count == 0 ? 0 : c.count);
        EXPECT_EQ(descriptors->GetDescriptor(2), c.second) << int(c.count);
    }
}

// Other vendors' bytes come from the extended leaf of the kind's level; the level-1 leaf
// serves every kind but the level-2 and level-3 ones (and anything beyond).
TEST(CacheDescriptorsTest, OtherVendorsReadTheLeafOfTheKind) {
    UseMachine(1, [](LeafTable& leaves, uint32_t) {
        // Only the low byte of EAX is set in each leaf, and position 1 reads 5 only when leaf
        // 0x80000006 was the source.
        SetVendor(leaves, "CyrixInstead", 2, 0x80000006);
        leaves[2] = {0x00000001, 0, 0, 0};
        leaves[0x80000005] = {0x04030201, 0, 0, 0};
        leaves[0x80000006] = {0x08070605, 0, 0, 0};
    });
    struct Case {
        TCpuCacheKind kind;
        int32_t first;
    } cases[] = {
        {ckInstruction,                 1},
        {ckData,                        1},
        {ckUnified,                     1},
        {ckTrace,                       1},
        {ckLevel2,                      5},
        {ckLevel3,                      5},
        {static_cast<TCpuCacheKind>(9), 5}
    };
    for (const Case& c : cases) EXPECT_EQ(NewCpuCacheDescriptors(0, c.kind)->GetDescriptor(1), c.first) << int(c.kind);
}

TEST(CacheDescriptorsTest, UnsupportedLeafGivesSixteenZeros) {
    UseMachine(1, [](LeafTable& leaves, uint32_t) {
        SetVendor(leaves, "AuthenticAMD", 1);  // no extended range
        // These registers would put 0x01 to 0x04 in every position, but leaf 0x80000005 is out of
        // reach, so all sixteen read 0.
        leaves[0x80000005] = {0x04030201, 0x04030201, 0x04030201, 0x04030201};
    });
    Ref<ICpuCacheDescriptors> descriptors = NewCpuCacheDescriptors(0, ckData);
    EXPECT_EQ(Positions(*descriptors), std::vector<int32_t>(16, 0));
    // Zero counts as present because it matches the empty positions.
    EXPECT_TRUE(descriptors->HasDescriptor(0)->GetValue());
    EXPECT_FALSE(descriptors->HasDescriptor(1)->GetValue());
}

TEST(CacheDescriptorsTest, IntelBytesOfTheBoundProcessor) {
    UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        // Processor 0 gets 0x43 and processor 1 gets 0x44 in position 2, so each object must run
        // leaf 2 on the processor it was made for.
        SetIntel(leaves, 0x673, 0, DescriptorLeaf({static_cast<uint8_t>(p == 0 ? 0x43 : 0x44)}));
    });
    EXPECT_TRUE(NewCpuCacheDescriptors(0, ckLevel2)->HasDescriptor(0x43)->GetValue());
    EXPECT_TRUE(NewCpuCacheDescriptors(1, ckLevel2)->HasDescriptor(0x44)->GetValue());
    EXPECT_FALSE(NewCpuCacheDescriptors(1, ckLevel2)->HasDescriptor(0x43)->GetValue());
}

TEST(CacheAssociativityTest, CodesAndTexts) {
    struct Case {
        int value;
        uint32_t code;
        const char* text;
    } cases[] = {
        {caNone,       0,  "None"  },
        {caDirect,     1,  "Direct"},
        {caTwoWay,     2,  "2-Way" },
        {caFourWay,    4,  "4-Way" },
        {caEightWay,   6,  "8-Way" },
        {caSixteenWay, 8,  "16-Way"},
        {caFull,       15, "Full"  },
        {7,            0,  "None"  },
        {255,          0,  "None"  }
    };
    for (const Case& c : cases) {
        // Named values map to the codes 0, 1, 2, 4, 6, 8 and 15, not to their numbers of ways; 7
        // and 255 are not named values and fall back to code 0 and "None".
        Ref<ICpuCacheAssociativity> associativity = NewCpuCacheAssociativity(static_cast<TCpuAssociativity>(c.value));
        EXPECT_EQ(associativity->GetCode()->GetValue(), c.code) << c.value;
        EXPECT_EQ(associativity->AsString(), c.text) << c.value;
    }
}

}  // namespace
}  // namespace kv
