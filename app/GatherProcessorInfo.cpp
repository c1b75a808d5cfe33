// The one place where the program asks the processor library for values.
#include "app/MachineId.h"
#include "app/ProcessorFacts.h"
#include "kvCpu40/kvCpu.h"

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

}  // namespace pulsimo
