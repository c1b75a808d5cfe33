// The one place where the program asks the processor library for values.
#include "app/MachineId.h"
#include "app/ProcessorFacts.h"
#include "app/RealClock.h"
#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/machine/Pipeline.h"

namespace pulsimo {

ProcessorFacts GatherProcessorInfo() {
    ProcessorFacts facts;
    facts.machineId = GetMachineId();
    facts.cpuDesc = kv::kvCpu().GetProcessor(0)->GetName()->AsString();
    facts.vendorName = kv::kvCpu().GetProcessor(0)->GetVendor()->GetCompanyName();
    facts.family = kv::kvCpu().GetProcessor(0)->GetSignature()->AsString();
    facts.speedPub = kv::kvCpu().GetProcessor(0)->GetSpeed()->GetNormalizedSpeed()->AsFrequency();
    return facts;
}

common::MachinePictureInput DescribeProcessors(std::vector<kv::LeafTable> captures,
                                               std::optional<std::vector<kv::KernelProcessor>> kernel) {
    const auto shared = std::make_shared<const std::vector<kv::LeafTable>>(std::move(captures));
    const kv::MachineReading reading = kv::ReadMachine(shared, kernel);
    const std::string name = shared->empty()
                                 ? std::string()
                                 : kv::NewProcessorInformation(kv::CapturedProcessor(shared, 0))->GetName()->AsString();
    return common::PictureOf(reading.machine, name);
}

common::MachinePictureInput DescribeThisMachine() {
    kv::MachineCaptures machine = kv::CaptureMachine(kv::CurrentPlatform());
    return DescribeProcessors(std::move(machine.captures), std::move(machine.kernel));
}

RealClock MeasureRealClock() {
    kv::Platform& platform = kv::CurrentPlatform();
    const std::vector<kv::LeafTable> captures = kv::CaptureProcessors(platform, 1);
    const kv::ProcessorClock measured =
        kv::MeasureEffectiveClocks({{{0, kv::Identify(captures.at(0))}}, {}, 200}).at(0);
    RealClock clock;
    clock.mhz = measured.aloneMHz;
    if (measured.method != kv::ClockMethod::None) clock.method = kv::ClockMethodName(measured.method);
    clock.uncertain = measured.uncertain;
    if (clock.mhz == 0) clock.why = measured.why;
    return clock;
}

}  // namespace pulsimo
