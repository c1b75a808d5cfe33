// Stands in for GatherProcessorInfo.cpp while the processor library has no root yet: the
// machine identifier is real, the four library texts are placeholders.
#include "MachineId.h"
#include "ProcessorFacts.h"

namespace pulsimo {

ProcessorFacts GatherProcessorInfo() {
    ProcessorFacts facts;
    facts.machineId = GetMachineId();
    facts.cpuDesc = "Unknown processor";
    facts.vendorName = "Unknown";
    facts.family = "x86 Family 0 Model 0 Stepping 0";
    facts.speedPub = "0 Mhz";
    return facts;
}

}  // namespace pulsimo
