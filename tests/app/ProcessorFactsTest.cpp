// The facts a score submission carries and the real clock the result shows, where the process
// may use processor 1 alone: both are processor 1's, never processor 0's answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ProcessorFacts.h"
#include "app/RealClock.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Machines.h"

namespace pulsimo {
namespace {

using Cgroup = kv::SimulatedMachine::Cgroup;

TEST(ProcessorFacts, AreThoseOfTheFirstProcessorTheProcessMayUse) {
    std::vector<kv::LeafTable> processors =
        kv::ReadNumberedDumpFile(PULSIMO_TEST_DATA "/dumps/intel-core-i7-4770-306c3.txt").processors;
    processors.resize(2);
    kv::SetBrandString(processors[0], "Processor Zero");
    kv::SetBrandString(processors[1], "Processor One");
    for (const Cgroup version : {Cgroup::V1, Cgroup::V2}) {
        SCOPED_TRACE(version == Cgroup::V1 ? "v1" : "v2");
        const auto machine = std::make_shared<kv::SimulatedMachine>(processors);
        machine->OfferCounter(kv::SimulatedMachine::Counter::ThreadCycles);
        machine->SetCoreClock(0, 1'000'000'000, 1'000'000'000);
        machine->SetCoreClock(1, 3'000'000'000, 3'000'000'000);
        machine->SetCgroup(version, "/job");
        machine->SetCpuset(kv::AffinityMask::Single(1));
        const kv::ScopedPlatform inPlace(machine);

        EXPECT_EQ(GatherProcessorInfo().cpuDesc, "Processor One");
        const RealClock clock = MeasureRealClock();
        EXPECT_NEAR(clock.mhz, 3000, 30) << clock.why;
        EXPECT_EQ(clock.method, "cycles");
    }
}

}  // namespace
}  // namespace pulsimo
