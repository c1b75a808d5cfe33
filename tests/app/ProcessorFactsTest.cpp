// The facts a score submission carries and the real clock the result shows, where the process
// may use processor 1 alone: both are processor 1's, never processor 0's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcessorFacts.h"
#include "app/RealClock.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace pulsimo {
namespace {

using Cgroup = kv::SimulatedMachine::Cgroup;

// The processor's name, as leaves 0x80000002 to 0x80000004 spell it.
void Name(kv::LeafTable& processor, const std::string& name) {
    char text[48] = {};
    std::memcpy(text, name.data(), std::min(name.size(), sizeof text - 1));
    for (uint32_t k = 0; k < 3; ++k) {
        kv::TCpuidRegisters& r = processor[0x80000002 + k];
        std::memcpy(&r.Eax, text + 16 * k, 4);
        std::memcpy(&r.Ebx, text + 16 * k + 4, 4);
        std::memcpy(&r.Ecx, text + 16 * k + 8, 4);
        std::memcpy(&r.Edx, text + 16 * k + 12, 4);
    }
}

TEST(ProcessorFacts, AreThoseOfTheFirstProcessorTheProcessMayUse) {
    std::vector<kv::LeafTable> processors =
        kv::ReadNumberedDumpFile(PULSIMO_SOURCE_DIR "/tests/data/dumps/intel-core-i7-4770-306c3.txt").processors;
    processors.resize(2);
    Name(processors[0], "Processor Zero");
    Name(processors[1], "Processor One");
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
