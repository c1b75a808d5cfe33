/*
 * Checks the CPUID objects and the processor root against simulated machines installed by
 * UseMachine, mostly by comparing the machine's log of mask reads, processor counts, mask writes,
 * yields and CPUID executions with what each NewCpuid call must make. NewCpuid takes the processor
 * index, the leaf and the repeat count, and the logs show leaf 0 executed as a support check
 * before a standard leaf. The last test switches to the real platform with UsePlatform(nullptr)
 * and compares the results with the compiler's __cpuid and with the thread's scheduler affinity.
 */
#include <gtest/gtest.h>

#include <cpuid.h>
#include <sched.h>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/CpuidLevels.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Machines.h"

namespace kv {
namespace {

using Log = std::vector<std::string>;

// Binding to processor 1 shows as read, count, write mask 2 (processor 1's bit alone) and yield,
// done twice, the second read already finding mask 2; mask 2 is written again before the leaf-1
// execution, and the original mask 3 is written back last.
TEST(CpuidTest, TwoProcessorBindingMakesExactlyTheDocumentedCalls) {
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t) {
        leaves[0] = {1, 0, 0, 0};
        leaves[1] = {0x673, 0, 0, 0};
    });
    // Clearing after installing keeps only the calls of NewCpuid in the comparison.
    machine->ClearLog();
    Ref<ICpuid> cpuid = NewCpuid(1, 1, 1);
    EXPECT_EQ(machine->Log(),
              (Log{"read mask 3", "count 2", "set mask 2", "yield", "read mask 2", "count 2", "set mask 2", "yield",
                   "cpuid 0x00000000 on 1", "set mask 2", "cpuid 0x00000001 on 1", "set mask 3"}));
    // EAX comes from processor 1's table, which the filler gives 0x673 in leaf 1 like every
    // processor.
    EXPECT_EQ(cpuid->GetEax()->GetValue(), 0x673u);
    EXPECT_EQ(machine->Affinity(), AffinityMask::FirstN(2));
}

// With one processor neither index 0 nor index 5, which the machine lacks, leads to any mask read,
// count or write: each construction logs only leaf 0 and leaf 1 on processor 0.
TEST(CpuidTest, OneProcessorMakesNoAffinityCall) {
    auto machine = UseMachine(1, [](LeafTable& leaves, uint32_t) { leaves[0] = {1, 0, 0, 0}; });
    machine->ClearLog();
    NewCpuid(0, 1, 1);
    NewCpuid(5, 1, 1);
    EXPECT_EQ(machine->Log(), (Log{"cpuid 0x00000000 on 0", "cpuid 0x00000001 on 0", "cpuid 0x00000000 on 0",
                                   "cpuid 0x00000001 on 0"}));
}

// Index 3 exists and is bound to; index 7 of a four-processor machine is not bound and runs where
// the unchanged mask puts it, processor 0 here.
TEST(CpuidTest, ProcessorIndexesTheMachineLacks) {
    // Each processor reports its own number in EBX of leaf 1.
    auto machine = UseMachine(4, [](LeafTable& leaves, uint32_t p) {
        leaves[0] = {1, 0, 0, 0};
        leaves[1] = {0, p, 0, 0};
    });
    EXPECT_EQ(NewCpuid(3, 1, 1)->GetEbx()->GetValue(), 3u);
    EXPECT_EQ(NewCpuid(7, 1, 1)->GetEbx()->GetValue(), 0u);  // served by processor 0

    // With the thread confined to processor 2, index 40 runs there without a single mask call, so
    // an index the machine lacks leaves the thread where it is.
    machine->SetAffinity(AffinityMask::Single(2));
    machine->ClearLog();
    EXPECT_EQ(NewCpuid(40, 1, 1)->GetEbx()->GetValue(), 2u);  // not bound at all
    EXPECT_EQ(machine->Log(), (Log{"cpuid 0x00000000 on 2", "cpuid 0x00000001 on 2"}));
}

// Bits 40 and 63 lie beyond 32, so the restore after binding to processor 1 must carry all 64 bits
// back, and index 33 is left unbound with the mask untouched.
TEST(CpuidTest, WholeMaskIsRestoredBeyondThirtyTwoProcessors) {
    auto machine = UseMachine(64, [](LeafTable& leaves, uint32_t) { leaves[0] = {1, 0, 0, 0}; });
    AffinityMask wide;
    wide.Set(1);
    wide.Set(40);
    wide.Set(63);
    machine->SetAffinity(wide);
    NewCpuid(1, 1, 1);
    EXPECT_EQ(machine->Affinity(), wide);
    NewCpuid(33, 1, 1);  // 32 and above are never bound
    EXPECT_EQ(machine->Affinity(), wide);
}

// With an empty mask no mask is written, neither to bind nor to restore, and the mask stays empty
// afterwards.
TEST(CpuidTest, AnUnreadableMaskLeavesTheThreadUnbound) {
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t) { leaves[0] = {1, 0, 0, 0}; });
    machine->SetAffinity(AffinityMask{});  // what the platform answers when the read fails
    machine->ClearLog();
    NewCpuid(1, 0, 1);
    for (const std::string& call : machine->Log()) EXPECT_EQ(call.rfind("set mask", 0), std::string::npos) << call;
    EXPECT_TRUE(machine->Affinity().Empty());
}

// When masks cannot be set, the read, count and yield steps still run for both the support check
// and the execution of leaf 0, but nothing is written and both executions land on processor 0.
TEST(CpuidTest, WithoutTheSetAffinityServiceBindingsStillReadSaveAndYield) {
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t) { leaves[0] = {1, 0, 0, 0}; });
    machine->SetCanSetAffinity(false);
    machine->ClearLog();
    NewCpuid(1, 0, 1);
    EXPECT_EQ(machine->Log(), (Log{"read mask 3", "count 2", "yield", "read mask 3", "count 2", "yield",
                                   "cpuid 0x00000000 on 0", "cpuid 0x00000000 on 0"}));
}

// Leaf 0's EAX of 2 makes leaves 0 to 2 supported and 3 not; the extended maximum 0x80000004
// admits 0x80000004 but not 0x80000005. An unsupported leaf reads as zero registers.
TEST(CpuidTest, SupportAndRepeats) {
    auto machine = UseMachine(1, [](LeafTable& leaves, uint32_t) {
        leaves[0] = {2, 0x756E6547, 0x6C65746E, 0x49656E69};
        leaves[2] = {0x03020101, 0, 0, 0};
        leaves[0x80000000] = {0x80000004, 0, 0, 0};
        leaves[0x80000004] = {0x41, 0, 0, 0};
        leaves[0x80000099] = {9, 9, 9, 9};
    });
    struct Case {
        uint32_t leaf;
        bool supported;
        uint32_t eax;
    } cases[] = {
        {0,          true,  2         },
        {2,          true,  0x03020101},
        {3,          false, 0         },
        {0x80000004, true,  0x41      },
        {0x80000005, false, 0         },
        {0x80000099, false, 0         }, // counts as a standard leaf
    };
    for (const Case& c : cases) {
        Ref<ICpuid> cpuid = NewCpuid(0, c.leaf, 1);
        EXPECT_EQ(cpuid->GetSupported()->GetValue(), c.supported) << std::hex << c.leaf;
        EXPECT_EQ(cpuid->GetEax()->GetValue(), c.eax) << std::hex << c.leaf;
    }
    // All four registers of the unsupported leaf are zero, giving sixteen NUL characters.
    EXPECT_EQ(NewCpuid(0, 3, 1)->AsString(), std::string(16, '\0'));
    // Skipping EAX's four bytes leaves EBX, ECX and EDX in register order, unlike the EBX, EDX,
    // ECX order the real-machine test assembles the vendor in.
    EXPECT_EQ(NewCpuid(0, 0, 1)->AsString().substr(4), "GenuntelineI");

    machine->ClearLog();
    // Three repeats cost one support check and three executions of leaf 2; a repeat count of 0
    // executes nothing after the check and leaves EAX at 0.
    Ref<ICpuid> repeated = NewCpuid(0, 2, 3);
    EXPECT_EQ(machine->CpuidCount(), 4u);  // the support check and three executions
    EXPECT_EQ(repeated->GetRepeatCount(), 3);
    machine->ClearLog();
    EXPECT_EQ(NewCpuid(0, 2, 0)->GetEax()->GetValue(), 0u);
    EXPECT_EQ(machine->CpuidCount(), 1u);  // only the support check
}

// A level's maximum is read when its object is built, while GetAvailable reads the base leaf again
// on each call; a level the machine lacks reports a maximum of 0.
TEST(CpuidTest, LevelsAndGetSupportedEvaluatedAnew) {
    auto machine = UseMachine(1, [](LeafTable& leaves, uint32_t) {
        leaves[0] = {5, 0, 0, 0};
        leaves[0x80000000] = {0x80000008, 0, 0, 0};
    });
    Ref<IProcessorCpuid> levels = kvCpu().GetProcessor(0)->GetCpuid();
    EXPECT_EQ(levels->GetStandard()->GetMaxLeaf()->GetValue(), 5u);
    EXPECT_TRUE(levels->GetStandard()->GetAvailable()->GetValue());
    Ref<ICpuidInformation> extended = levels->GetExtended();
    EXPECT_EQ(extended->GetMaxLeaf()->GetValue(), 0x80000008u);
    EXPECT_TRUE(extended->GetAvailable()->GetValue());
    EXPECT_FALSE(levels->GetTransmeta()->GetAvailable()->GetValue());
    EXPECT_EQ(levels->GetTransmeta()->GetMaxLeaf()->GetValue(), 0u);
    EXPECT_EQ(NewCpuidInformation(0, static_cast<TCpuidLevel>(5))->GetMaxLeaf()->GetValue(), 5u);

    // EAX 5 lies below the extended range, so from here the level counts as absent.
    machine->Leaves(0)[0x80000000] = {5, 0, 0, 0};  // the level disappears
    EXPECT_FALSE(extended->GetAvailable()->GetValue());
    EXPECT_EQ(extended->GetMaxLeaf()->GetValue(), 0x80000008u);  // read at construction

    machine->Leaves(0)[0x80000000] = {0x80000008, 0, 0, 0};
    // Restored before the log is cleared, so both new objects find their level and the count
    // covers only their own calls.
    machine->ClearLog();
    levels->GetExtended();
    levels->GetExtended();
    EXPECT_EQ(machine->CpuidCount(), 4u);  // each object checks and executes its base leaf afresh
}

// Each UseMachine replaces the platform and kvCpu() follows the latest one; GetProcessor builds a
// new object on every call, so two calls give distinct pointers.
TEST(CpuidTest, ReplacingThePlatformRebuildsTheRoot) {
    UseMachine(1, [](LeafTable&, uint32_t) {});
    EXPECT_FALSE(kvCpu().FMultiProcessor);
    UseMachine(2, [](LeafTable&, uint32_t) {});
    EXPECT_TRUE(kvCpu().FMultiProcessor);
    EXPECT_EQ(kvCpu().GetProcessorCount()->GetCount()->GetValue(), 2u);
    EXPECT_NE(kvCpu().GetProcessor(0).get(), kvCpu().GetProcessor(0).get());
}

// ---- this real machine ----

std::vector<uint8_t> ThreadAffinity() {
    // One byte per slot of the whole cpu_set_t, so every bit of the scheduler mask takes part in
    // the comparison.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<uint8_t> bits;
    for (int i = 0; i < CPU_SETSIZE; ++i) bits.push_back(CPU_ISSET(i, &set) ? 1 : 0);
    return bits;
}

// The mask read first is what every later construction, bound or not, must leave behind.
TEST(CpuidRealMachineTest, VendorLevelsAndAffinityUnchanged) {
    UsePlatform(nullptr);
    const auto before = ThreadAffinity();

    Ref<ICpuid> leaf0 = NewCpuid(0, 0, 1);
    // The vendor is assembled in EBX, EDX, ECX order both from the library and from __cpuid, each
    // register turned into its four characters by AsChars.
    const std::string vendor = leaf0->GetEbx()->AsChars() + leaf0->GetEdx()->AsChars() + leaf0->GetEcx()->AsChars();
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    EXPECT_EQ(vendor, NewNumber(b)->AsChars() + NewNumber(d)->AsChars() + NewNumber(c)->AsChars());
    EXPECT_EQ(leaf0->GetEax()->GetValue(), a);
    Ref<IProcessorCpuid> levels = kvCpu().GetProcessor(0)->GetCpuid();
    EXPECT_EQ(levels->GetStandard()->GetMaxLeaf()->GetValue(), a);
    __cpuid(0x80000000u, a, b, c, d);
    // Below 0x80000000 the extended level is absent and its maximum is reported as 0.
    EXPECT_EQ(levels->GetExtended()->GetMaxLeaf()->GetValue(), a >= 0x80000000u ? a : 0u);

    const uint32_t count = kvCpu().GetProcessorCount()->GetCount()->GetValue();
    // 31 and 32 sit either side of the bound range and 255 is the largest index one byte carries;
    // since the cast passes each index as a uint8_t, the loop stops below 256.
    std::vector<uint32_t> indexes = {31, 32, 255};
    for (uint32_t p = 0; p < count && p < 256; ++p) indexes.push_back(p);
    for (uint32_t p : indexes) {
        NewCpuid(static_cast<uint8_t>(p), 1, 1);
        EXPECT_EQ(ThreadAffinity(), before) << "after processor " << p;
    }
}

}  // namespace
}  // namespace kv
