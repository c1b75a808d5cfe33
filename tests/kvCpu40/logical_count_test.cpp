/*
 * Checks that the logical processor count is a sum over processor numbers 1 to N of each one's
 * leaf-1 figure. That figure is EBX bits 16-23 when EDX bit 28 is set, and 1 otherwise.
 * LogicalCountOf scripts a simulated machine with one leaf table per processor and reads the count
 * through kvCpu. Other tests check that one processor is read from its log without binding, that a
 * processor count of 256 wraps, and that the same rule holds on this machine.
 */
#include <gtest/gtest.h>

#include <cpuid.h>

#include <string>
#include <vector>

#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/capabilities_fixture.h"

namespace kv {
namespace {

using namespace kv::testing;

// Leaf 1 EDX bit 28; when it is clear, the per-processor count is 1 whatever EBX holds.
constexpr uint32_t kHtt = 1u << 28;

// One processor of a machine: whether it reports hyper-threading, and its leaf-1 EBX.
struct Logical {
    bool htt;
    uint32_t ebx;
};

uint32_t LogicalCountOf(const std::vector<Logical>& processors) {
    UseMachine(static_cast<uint32_t>(processors.size()), [&](LeafTable& leaves, uint32_t p) {
        // Only leaf 1 EBX and EDX differ between processors; p indexes the processors vector.
        Fill(leaves, {.Ebx1 = processors[p].ebx, .Edx1 = processors[p].htt ? kHtt : 0u});
    });
    return kvCpu().GetProcessorCount()->GetLogicalCount()->GetValue();
}

TEST(LogicalCountTest, SumOverProcessorsOneToN) {
    struct Case {
        const char* name;
        std::vector<Logical> processors;
        uint32_t expected;
    } cases[] = {
        {"one, no hyper-threading", {{false, 0x00020000}},                                                            1   },
        {"one, two logical",        {{true, 0x00020000}},                                                             2   },
        {"one, only bits 16 to 23", {{true, 0xFF03FFFF}},                                                             3   },
        {"one, count 0",            {{true, 0xFF00FFFF}},                                                             0   },
        {"two, no hyper-threading", {{false, 0x00020000}, {false, 0x00020000}},                                       2   },
        {"two, two logical each",   {{true, 0x00020000}, {true, 0x00020000}},                                         4   },
 // Numbers 1, 2, 3 and 4; 4 is served by processor 0.
        {"four, mixed",
         {{true, 0x00050000}, {false, 0x00070000}, {true, 0x00000000}, {true, 0x00030000}},
         1 + 0 + 3 + 5                                                                                                    },
        {"four, 255 each",          {{true, 0x00FF0000}, {true, 0x00FF0000}, {true, 0x00FF0000}, {true, 0x00FF0000}}, 1020},
    };
    // Worked through "four, mixed": processor 1 has no bit 28 and gives 1, processor 2 gives
    // EBX[23:16] = 0, processor 3 gives 3, and number 4 comes from processor 0 with 5, for a total
    // of 9. "one, only bits 16 to 23" keeps 0x03 of 0xFF03FFFF, and four processors of 255 sum to
    // 1020, past eight bits.
    for (const Case& c : cases) EXPECT_EQ(LogicalCountOf(c.processors), c.expected) << c.name;
}

TEST(LogicalCountTest, OneProcessorIsReadOnceWithoutBinding) {
    auto machine = UseCpu({.Ebx1 = 0x00020000, .Edx1 = kHtt});
    machine->ClearLog();
    EXPECT_EQ(kvCpu().GetProcessorCount()->GetLogicalCount()->GetValue(), 2u);
    // Every log entry must be a cpuid read or a count query; anything else, such as a change of
    // affinity, fails the test.
    for (const std::string& entry : machine->Log())
        EXPECT_TRUE(entry.rfind("cpuid", 0) == 0 || entry.rfind("count", 0) == 0) << entry;
}

TEST(LogicalCountTest, CountBeyondEightBitsWraps) {
    auto machine = UseCpu({.Ebx1 = 0x00020000, .Edx1 = kHtt}, 2);
    // 256 is 0x100, whose low eight bits are 0, so the sum covers processors 1 to 0: none.
    machine->SetProcessorCount(256);  // read as 0: nothing is visited
    EXPECT_EQ(kvCpu().GetProcessorCount()->GetLogicalCount()->GetValue(), 0u);
}

// ---- this real machine ----

// Every processor of this machine is taken to report what the one running the test does.
TEST(LogicalCountRealMachineTest, CountTimesThePerPackageCount) {
    // With no scripted platform, kvCpu reads the processor running the test.
    UsePlatform(nullptr);
    unsigned a, ebx, c, edx;
    __cpuid(1, a, ebx, c, edx);
    // The same rule as the code under test: EBX[23:16] when EDX bit 28 is set, otherwise 1.
    const uint32_t perProcessor = (edx >> 28) & 1u ? (ebx >> 16) & 0xFFu : 1u;
    Ref<IProcessorCount> count = kvCpu().GetProcessorCount();
    EXPECT_EQ(count->GetLogicalCount()->GetValue(), count->GetCount()->GetValue() * perProcessor);
}

}  // namespace
}  // namespace kv
