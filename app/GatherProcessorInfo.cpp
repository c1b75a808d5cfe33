// The one place where the program asks the processor library for values.
#include <algorithm>

#include "app/MachineId.h"
#include "app/ProcessorFacts.h"
#include "app/RealClock.h"
#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/machine/Pipeline.h"
#include "kvCpu40/platform/ProcessScope.h"

namespace pulsimo {

namespace {

// The first processor the process may use: the one the program describes and measures, so
// that in a cpuset without processor 0 it neither asks nor measures a processor it cannot use.
uint32_t FirstAllowedProcessor() {
    const int first = kv::ReadProcessScope(kv::CurrentPlatform()).allowed.Lowest();
    return first > 0 ? static_cast<uint32_t>(first) : 0;
}

}  // namespace

ProcessorFacts GatherProcessorInfo() {
    // Numbers from 256 on are beyond the classic interface: 255 is not bound at all, and so
    // runs on a processor of the process's own.
    const auto processor = static_cast<uint8_t>(std::min<uint32_t>(FirstAllowedProcessor(), 255));
    ProcessorFacts facts;
    facts.machineId = GetMachineId();
    facts.cpuDesc = kv::kvCpu().GetProcessor(processor)->GetName()->AsString();
    facts.vendorName = kv::kvCpu().GetProcessor(processor)->GetVendor()->GetCompanyName();
    facts.family = kv::kvCpu().GetProcessor(processor)->GetSignature()->AsString();
    facts.speedPub = kv::kvCpu().GetProcessor(processor)->GetSpeed()->GetNormalizedSpeed()->AsFrequency();
    return facts;
}

namespace {

common::MachinePictureInput Describe(const kv::MachineReading& reading) {
    const std::string name =
        reading.captures && !reading.captures->empty()
            ? kv::NewProcessorInformation(kv::CapturedProcessor(reading.captures, 0))->GetName()->AsString()
            : std::string();
    return common::PictureOf(reading.machine, name,
                             reading.scope ? reading.scope->numaNodes : std::vector<kv::NumaNode>{});
}

}  // namespace

common::MachinePictureInput DescribeProcessors(std::vector<kv::LeafTable> captures) {
    return Describe(kv::ReadMachine(std::make_shared<const std::vector<kv::LeafTable>>(std::move(captures))));
}

common::MachinePictureInput DescribeThisMachine() { return Describe(kv::ReadMachine(kv::CurrentPlatform())); }

RealClock MeasureRealClock() {
    kv::Platform& platform = kv::CurrentPlatform();
    const uint32_t processor = FirstAllowedProcessor();
    // The capture tells the measurement what the core is: it is made on that core.
    kv::LeafTable capture;
    if (!platform.RunBound({processor}, [&](uint32_t) { capture = kv::CaptureProcessor(platform); }))
        capture = kv::CaptureProcessor(platform);
    const kv::ProcessorClock measured =
        kv::MeasureEffectiveClocks({{{processor, kv::Identify(capture)}}, {}, 200}).at(0);
    RealClock clock;
    clock.mhz = measured.aloneMHz;
    if (measured.method != kv::ClockMethod::None) clock.method = kv::ClockMethodName(measured.method);
    clock.uncertain = measured.uncertain;
    if (clock.mhz == 0) clock.why = measured.why;
    return clock;
}

}  // namespace pulsimo
