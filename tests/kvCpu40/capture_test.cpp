// The capture of processors, on simulated machines and on this one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/platform/LinuxPlatform.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/CountingPlatform.h"
#include "tests/support/StubPlatform.h"

namespace kv {
namespace {

const std::string kLibraryDumps = std::string(PULSIMO_TEST_DATA) + "/libcpuid/";

std::vector<LeafKey> KeysOfLeaf(const LeafTable& table, uint32_t leaf) {
    std::vector<LeafKey> keys;
    for (const auto& [key, registers] : table)
        if (key.leaf == leaf) keys.push_back(key);
    return keys;
}

// A 4-processor Haswell: leaves 4, 0xB and 0xD with sub-leaves.
std::shared_ptr<SimulatedMachine> Haswell() {
    return std::make_shared<SimulatedMachine>(
        ReadDumpFile(kLibraryDumps + "intel/x86-64/haswell/intel-core-i7-4500u-cpu.test"));
}

TEST(Capture, ExecutesEveryLeafAndSubLeafThatTheProcessorEnumerates) {
    const std::shared_ptr<SimulatedMachine> machine = Haswell();
    const LeafTable dump = machine->Leaves(0);
    const LeafTable capture = CaptureProcessor(*machine);

    // Every answer is the processor's, and each was asked once.
    for (const auto& [key, registers] : capture) EXPECT_EQ(registers, ReadLeaf(dump, key.leaf, key.subLeaf));
    EXPECT_EQ(machine->CpuidCount(), capture.size());
    // Every record of the dump is in the capture.
    for (const auto& [key, registers] : dump) EXPECT_TRUE(capture.contains(key)) << key.leaf << "." << key.subLeaf;

    struct Case {
        uint32_t leaf;
        std::vector<LeafKey> keys;
    };
    const Case cases[] = {
        {0x4,        {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}}, // cache types to the empty one
        {0x7,        {{7, 0}}                                }, // EAX 0: no further sub-leaf
        {0xB,        {{0xB, 0}, {0xB, 1}, {0xB, 2}}          }, // levels to the invalid one
        {0xD,        {{0xD, 0}, {0xD, 1}, {0xD, 2}}          }, // 0, 1 and the components from 2
        {0xE,        {}                                      }, // beyond leaf 0's maximum 0xD
        {0x20000000, {{0x20000000, 0}}                       }, // first leaves of the other ranges
        {0x40000000, {}                                      }, // no hypervisor named in leaf 1
        {0x40000100, {{0x40000100, 0}}                       },
        {0x80000008, {{0x80000008, 0}}                       },
        {0x80000009, {}                                      },
        {0x80860000, {{0x80860000, 0}}                       },
        {0xC0000000, {{0xC0000000, 0}}                       },
    };
    for (const Case& c : cases) EXPECT_EQ(KeysOfLeaf(capture, c.leaf), c.keys) << std::hex << c.leaf;
}

// Recorded as the cpuid tool records them: AMD's cache leaf without the empty sub-leaf
// that ends it, PCONFIG's targets up to the invalid one, and sub-leaf 1 of PCONFIG even
// where sub-leaf 0 is invalid already.
TEST(Capture, RecordsAmdsCacheLeafAndPconfigAsTheCpuidToolDoes) {
    struct Case {
        const char* dump;
        uint32_t leaf;
        std::vector<LeafKey> keys;
        size_t askedNotKept;
    };
    const Case cases[] = {
        {"amd/zen2/amd-ryzen-5-3600-6-core-processor.test",
         0x8000001D,                                                 {{0x8000001D, 0}, {0x8000001D, 1}, {0x8000001D, 2}, {0x8000001D, 3}},
         1                                                                                                                                  },
        {"intel/x86-64/raptor-cove/intel-core-i7-14700k.test", 0x1B, {{0x1B, 0}, {0x1B, 1}},                                               0},
        {"intel/x86-atom/tremont/intel-celeron-n4505.test",    0x1B, {{0x1B, 0}, {0x1B, 1}},                                               0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dump);
        SimulatedMachine machine(ReadDumpFile(kLibraryDumps + c.dump));
        const LeafTable capture = CaptureProcessor(machine);
        EXPECT_EQ(KeysOfLeaf(capture, c.leaf), c.keys);
        EXPECT_EQ(machine.CpuidCount(), capture.size() + c.askedNotKept);
    }
}

TEST(Capture, BindsToEachProcessorOnceAndRestoresTheBinding) {
    const std::shared_ptr<SimulatedMachine> machine = Haswell();
    machine->SetAffinity(AffinityMask::FirstN(3));
    const std::vector<LeafTable> captures = CaptureProcessors(*machine, 4);
    ASSERT_EQ(captures.size(), 4u);
    for (uint32_t p = 0; p < 4; ++p) {
        for (const auto& [key, registers] : captures[p])
            EXPECT_EQ(registers, ReadLeaf(machine->Leaves(p), key.leaf, key.subLeaf));
    }
    EXPECT_NE(captures[0].at(1), captures[3].at(1));  // leaf 1 EBX: each its own APIC number

    // Where the caller runs, then each binding, checked to run there before and after its capture.
    std::vector<std::string> calls;
    for (const std::string& entry : machine->Log())
        if (!entry.starts_with("cpuid ")) calls.push_back(entry);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"read mask 7", "running on 0", "set mask 1", "running on 0", "running on 0",
                                        "set mask 2", "running on 1", "running on 1", "set mask 4", "running on 2",
                                        "running on 2", "set mask 8", "running on 3", "running on 3", "set mask 7"}));
    EXPECT_EQ(machine->Affinity(), AffinityMask::FirstN(3));
    EXPECT_EQ(machine->CpuidCount(), captures[0].size() * 4);
}

TEST(Capture, UnboundWhenTheBindingCannotBeSetOrThereIsOneProcessor) {
    struct Case {
        const char* what;
        uint32_t count;
        bool canSetAffinity;
    };
    const Case cases[] = {
        {"one processor",         1, true },
        {"binding not available", 4, false}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<SimulatedMachine> machine = Haswell();
        machine->SetCanSetAffinity(c.canSetAffinity);
        machine->SetAffinity(AffinityMask::Single(2));
        const std::vector<LeafTable> captures = CaptureProcessors(*machine, c.count);
        ASSERT_EQ(captures.size(), c.count);
        for (const LeafTable& capture : captures) EXPECT_EQ(capture.at(1), machine->Leaves(2).at(1));
        EXPECT_EQ(machine->CpuidCount(), machine->Log().size());  // nothing but CPUID
        EXPECT_EQ(machine->CpuidCount(), captures[0].size());
    }
}

// Answers every leaf with a valid-looking maximum and every bit set otherwise: a leaf
// count, a sub-leaf count, a cache type, a topology level and a bitmap that never end.
class GarbageProcessor final : public StubPlatform {
public:
    GarbageProcessor() : StubPlatform(1) {}
    TCpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t) override {
        ++executions;
        return {(leaf & 0xFFFF0000) | 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    }

    size_t executions = 0;
};

TEST(Capture, AProcessorAnsweringGarbageCannotMakeItRunAway) {
    GarbageProcessor garbage;
    const LeafTable capture = CaptureProcessor(garbage);
    EXPECT_EQ(capture.size(), garbage.executions);
    // Seven ranges of at most 0x100 leaves, at most 64 sub-leaves of 19 leaves.
    EXPECT_LE(garbage.executions, 7 * kMaxCapturedLeavesPerRange + 19 * kMaxCapturedSubLeaves);
    EXPECT_TRUE(capture.contains(0xFF));
    EXPECT_FALSE(capture.contains(0x100));
    EXPECT_TRUE(capture.contains({4, 63}));
    EXPECT_FALSE(capture.contains({4, 64}));
    EXPECT_TRUE(capture.contains({0xD, 63}));
    EXPECT_TRUE(capture.contains({0x8000001D, 63}));
    EXPECT_TRUE(capture.contains(0x400000FF));  // leaf 1 names a hypervisor
    EXPECT_TRUE(capture.contains(0xC00000FF));
}

TEST(Capture, ThisMachineCapturedOnThreadsIsCapturedAsInTurn) {
    CountingPlatform threads(MakeLinuxPlatform());
    CountingPlatform inTurn(MakeLinuxPlatform());
    const uint32_t count = threads.ProcessorCount();
    const AffinityMask before = threads.ReadAffinity();

    const std::vector<LeafTable> parallel = CaptureProcessors(threads, count, CaptureOrder::Threads);
    EXPECT_EQ(threads.ReadAffinity(), before);
    EXPECT_EQ(parallel, CaptureProcessors(inTurn, count, CaptureOrder::InTurn));
    EXPECT_EQ(inTurn.ReadAffinity(), before);
    if (count > 1) {
        // A thread binds itself to each processor but the caller's, the caller binds itself
        // to that one and back.
        EXPECT_EQ(threads.Bindings(), count + 1);
        EXPECT_EQ(inTurn.Bindings(), count + 1);
    }
}

}  // namespace
}  // namespace kv
