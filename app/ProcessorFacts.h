// What a score submission carries besides the speed, gathered afresh for every result
// screen: the machine identifier, then the library's four texts for the first processor the
// process may use (processor 0 unless a cpuset or an affinity leaves it out).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/MachinePicture.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace pulsimo {

struct ProcessorFacts {
    std::string machineId{};   // "macaddress"
    std::string cpuDesc{};     // "cpudesc": the processor's name
    std::string vendorName{};  // "vendor": the vendor's company name
    std::string family{};      // "family": "x86 Family %d Model %d Stepping %d"
    std::string speedPub{};    // "speedpub": the normalised speed as a frequency text
    friend bool operator==(const ProcessorFacts&, const ProcessorFacts&) = default;
};

using FactsSource = std::function<ProcessorFacts()>;

// Asks the processor library (of that first processor) in this order: name, vendor,
// signature, speed (which runs the library's own short clock measurement).
ProcessorFacts GatherProcessorInfo();

// Processors as the machine's picture shows them, from their captures, all of NUMA node 0.
common::MachinePictureInput DescribeProcessors(std::vector<kv::LeafTable> captures);
// This machine's processors, each captured once, in their NUMA nodes.
common::MachinePictureInput DescribeThisMachine();

}  // namespace pulsimo
