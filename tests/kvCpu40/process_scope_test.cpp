// A process on a shared machine: the processors it may use, its cgroup's cpuset and quota
// (v1 and v2), offline processors and holes in the numbering; the capture reads only the
// processors it can bind to, and the classic interface never answers for another.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/platform/ProcessScope.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Machines.h"
#include "tests/support/StubPlatform.h"

namespace kv {
namespace {

using Cgroup = SimulatedMachine::Cgroup;

AffinityMask List(const char* text) { return AffinityMask::FromList(text).value(); }

// count processors whose leaf 1 EBX names them: 100 + processor.
std::vector<LeafTable> Numbered(uint32_t count) {
    std::vector<LeafTable> processors(count);
    for (uint32_t p = 0; p < count; ++p) {
        processors[p][0] = {1, 0, 0, 0};
        processors[p][1] = {0x306C3, 100 + p, 0, 0};
    }
    return processors;
}

TEST(ProcessorList, ReadAndWrittenInTheKernelsSyntax) {
    struct Case {
        const char* text;
        std::vector<uint32_t> members;
        const char* written;
    };
    const Case cases[] = {
        {"",              {},                      ""           },
        {"0",             {0},                     "0"          },
        {"0-3,8,10-11\n", {0, 1, 2, 3, 8, 10, 11}, "0-3,8,10-11"},
        {"1,0",           {0, 1},                  "0-1"        },
        {"63-65",         {63, 64, 65},            "63-65"      },
        {"4095",          {4095},                  "4095"       },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<AffinityMask> mask = AffinityMask::FromList(c.text);
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->Members(), c.members);
        EXPECT_EQ(mask->ToList(), c.written);
    }
    for (const char* bad : {"3-1", "a", "1,,2", "1-", "-1", "0 1", "99999999"})
        EXPECT_FALSE(AffinityMask::FromList(bad)) << bad;
    EXPECT_EQ(List("0,2-5").ToList(", "), "0, 2-5");
    EXPECT_EQ(List("1,130").Highest(), 130);
    EXPECT_EQ(List("0-7").And(List("4-9")).ToList(), "4-7");
    EXPECT_EQ(List("0-7").Without(List("2-3,70")).ToList(), "0-1,4-7");
}

TEST(ProcessScope, UsableProcessorsAsNprocCountsThem) {
    struct Case {
        uint32_t allowed;
        std::optional<double> quota;
        uint32_t usable;
    };
    const Case cases[] = {
        {64, 1.5,          2 },
        {64, 1.4,          1 },
        {2,  0.2,          1 }, // at least one
        {4,  std::nullopt, 4 },
        {4,  6.0,          4 }, // a quota above the processors allowed limits nothing
        {24, 23.5,         24},
    };
    for (const Case& c : cases) EXPECT_EQ(UsableProcessors(c.allowed, c.quota), c.usable) << c.allowed;
}

// The cpuset and the tightest quota along the path, in either hierarchy.
TEST(ProcessScope, CpusetAndTheTightestQuotaAlongThePath) {
    for (const Cgroup version : {Cgroup::V1, Cgroup::V2}) {
        SCOPED_TRACE(version == Cgroup::V1 ? "v1" : "v2");
        SimulatedMachine machine(Numbered(8));
        machine.SetCgroup(version, "/batch/job7");
        machine.SetCpuset(List("2-5"));
        machine.SetQuota("/", -1, 100000);
        machine.SetQuota("/batch", 300000, 100000);
        machine.SetQuota("/batch/job7", 140000, 100000);
        const ProcessScope scope = ReadProcessScope(machine);
        EXPECT_EQ(scope.online.ToList(), "0-7");
        ASSERT_TRUE(scope.cpuset);
        EXPECT_EQ(scope.cpuset->ToList(), "2-5");
        EXPECT_EQ(scope.allowed.ToList(), "2-5");
        ASSERT_TRUE(scope.quotaCpus);
        EXPECT_DOUBLE_EQ(*scope.quotaCpus, 1.4);
        EXPECT_EQ(scope.usable, 1u);
        EXPECT_TRUE(scope.Limited());
        EXPECT_EQ(scope.WhyNotReadable(1), "outside this process's cpuset");
        EXPECT_EQ(scope.WhyNotReadable(2), "");

        // The tighter quota above the process's own.
        machine.SetQuota("/batch/job7", -1, 100000);
        machine.SetQuota("/batch", 250000, 100000);
        EXPECT_DOUBLE_EQ(ReadProcessScope(machine).quotaCpus.value_or(0), 2.5);
        EXPECT_EQ(ReadProcessScope(machine).usable, 3u);
    }
}

TEST(ProcessScope, AContainersCgroupIsFoundBelowItsMountsRoot) {
    // Inside a container the mount's root is the container's cgroup.
    SimulatedMachine machine(Numbered(4));
    machine.SetKernelFile("/proc/self/cgroup", "0::/kubepods/pod1/c1");
    machine.SetKernelFile("/proc/self/mountinfo",
                          "29 24 0:26 /kubepods/pod1 /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw,nsdelegate");
    machine.SetKernelFile("/sys/fs/cgroup/c1/cpuset.cpus.effective", "3");
    machine.SetKernelFile("/sys/fs/cgroup/c1/cpu.max", "max 100000");
    machine.SetKernelFile("/sys/fs/cgroup/cpu.max", "50000 100000");
    const ProcessScope scope = ReadProcessScope(machine);
    EXPECT_EQ(scope.cpuset.value_or(AffinityMask{}).ToList(), "3");
    EXPECT_DOUBLE_EQ(scope.quotaCpus.value_or(0), 0.5);
    EXPECT_EQ(scope.cpusetFrom, CgroupVersion::V2);
}

TEST(ProcessScope, NoCgroupNoLimit) {
    SimulatedMachine machine(Numbered(2));
    const ProcessScope scope = ReadProcessScope(machine);
    EXPECT_FALSE(scope.cpuset);
    EXPECT_FALSE(scope.quotaCpus);
    EXPECT_EQ(scope.allowed.ToList(), "0-1");
    EXPECT_EQ(scope.usable, 2u);
    EXPECT_FALSE(scope.Limited());
    EXPECT_TRUE(scope.numaNodes.empty());
}

TEST(ProcessScope, OfflineProcessorsHolesAndNodes) {
    SimulatedMachine machine(Numbered(8));
    machine.SetPossible(List("0-7"));
    machine.SetPresent(List("0-3,6-7"));  // 4 and 5 are holes
    machine.SetOnline(List("0,2-3,6-7"));
    machine.SetNumaNodes({List("0-3"), List("6-7")});
    machine.SetAffinity(List("2-3,6"));  // as taskset -c 2,3,6 leaves it
    const ProcessScope scope = ReadProcessScope(machine);
    EXPECT_EQ(scope.Offline().ToList(), "1");
    EXPECT_EQ(scope.allowed.ToList(), "2-3,6");
    EXPECT_EQ(scope.usable, 3u);
    ASSERT_EQ(scope.numaNodes.size(), 2u);
    EXPECT_EQ(scope.numaNodes[1].node, 1u);
    EXPECT_EQ(scope.numaNodes[1].cpus.ToList(), "6-7");
    EXPECT_EQ(scope.WhyNotReadable(1), "offline");
    EXPECT_EQ(scope.WhyNotReadable(0), "");  // outside the affinity only: it can be bound to

    // Each processor that can be bound to is captured as itself, the others listed.
    const MachineCaptures captured = CaptureMachine(machine, scope);
    EXPECT_EQ(captured.processors, (std::vector<uint32_t>{0, 2, 3, 6, 7}));
    for (size_t k = 0; k < captured.processors.size(); ++k)
        EXPECT_EQ(ReadLeaf(captured.captures[k], 1).Ebx, 100 + captured.processors[k]);
    EXPECT_EQ(captured.unread, (std::vector<UnreadProcessor>{
                                   {1, "offline"}
    }));
    EXPECT_EQ(machine.Affinity().ToList(), "2-3,6");  // the caller's mask restored
}

TEST(MachineCapture, AProcessorOutsideTheCpusetIsNeverCapturedAsAnother) {
    SimulatedMachine machine(Numbered(2));
    machine.SetCgroup(Cgroup::V2, "/pinned");
    machine.SetCpuset(List("1"));
    const MachineCaptures captured = CaptureMachine(machine, ReadProcessScope(machine));
    EXPECT_EQ(captured.processors, std::vector<uint32_t>{1});
    ASSERT_EQ(captured.captures.size(), 1u);
    EXPECT_EQ(ReadLeaf(captured.captures[0], 1).Ebx, 101u);
    EXPECT_EQ(captured.unread, (std::vector<UnreadProcessor>{
                                   {0, "outside this process's cpuset"}
    }));

    // The old count-based capture leaves it empty rather than fill it with processor 1's.
    machine.SetCpuset(List("1"));
    const std::vector<LeafTable> both = CaptureProcessors(machine, 2, CaptureOrder::InTurn);
    EXPECT_TRUE(both[0].empty());
    EXPECT_EQ(ReadLeaf(both[1], 1).Ebx, 101u);
}

// A platform whose bound thread runs elsewhere: the kernel took the mask, but the thread is
// found on processor 0 whatever it was bound to.
class StrayPlatform final : public StubPlatform {
public:
    StrayPlatform() : StubPlatform(2) {}
    TCpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t) override { return {leaf == 0 ? 1u : 0u, 0, 0, 0}; }
    int RunningProcessor() override { return 0; }
};

TEST(MachineCapture, ARecordTakenElsewhereIsRefused) {
    StrayPlatform stray;
    const MachineCaptures captured = CaptureMachine(stray, ReadProcessScope(stray));
    EXPECT_EQ(captured.processors, std::vector<uint32_t>{0});
    EXPECT_EQ(captured.unread, (std::vector<UnreadProcessor>{
                                   {1, "the thread bound to it ran on processor 0"}
    }));
}

// ---- the classic interface ----

using Log = std::vector<std::string>;

TEST(ClassicBinding, AProcessorTheKernelWillNotBindToAnswersNothing) {
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        leaves[0] = {1, 0, 0, 0};
        leaves[1] = {0x673, 100 + p, 0, 0};
    });
    machine->SetCgroup(Cgroup::V2, "/pinned");
    machine->SetCpuset(List("1"));
    machine->ClearLog();
    Ref<ICpuid> refused = NewCpuid(0, 1, 1);
    EXPECT_EQ(refused->GetEbx()->GetValue(), 0u);  // not processor 1's 101
    EXPECT_EQ(refused->GetEax()->GetValue(), 0u);
    EXPECT_FALSE(refused->GetSupported()->GetValue());
    EXPECT_EQ(machine->Affinity().ToList(), "1");
    EXPECT_EQ(Log(machine->Log().begin(), machine->Log().begin() + 5),
              (Log{"read mask 2", "count 2", "set mask 1 refused", "yield", "set mask 2"}));

    // Processor 1 answers as before.
    EXPECT_EQ(NewCpuid(1, 1, 1)->GetEbx()->GetValue(), 101u);
    UsePlatform(nullptr);
}

TEST(ClassicBinding, UnderAnAffinityAloneEveryProcessorStillAnswers) {
    // taskset -c 1: the kernel still binds to processor 0 when asked.
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        leaves[0] = {1, 0, 0, 0};
        leaves[1] = {0x673, 100 + p, 0, 0};
    });
    machine->SetAffinity(AffinityMask::Single(1));
    EXPECT_EQ(NewCpuid(0, 1, 1)->GetEbx()->GetValue(), 100u);
    EXPECT_EQ(machine->Affinity(), AffinityMask::Single(1));
    UsePlatform(nullptr);
}

}  // namespace
}  // namespace kv
