#include "kvCpu40/machine/Pipeline.h"

#include <utility>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/Assembly.h"
#include "kvCpu40/machine/MachineCapture.h"

namespace kv {

namespace {

// Processor number cpu as the machine lists it, from its completed section.
MachineProcessor Describe(uint32_t cpu, const modern::ModernInfo& info, bool oneCoreType) {
    const modern::Topology& t = info.topology;
    MachineProcessor processor;
    processor.cpu = cpu;
    processor.apicId = t.apicId;
    processor.package = t.packageId;
    processor.core = t.coreId;
    processor.thread = t.threadId;
    processor.coreType = oneCoreType ? CoreType::None : t.coreType;
    processor.microarchitecture = info.microarchitecture.name;
    processor.flags = info.flags;
    processor.caches.reserve(info.caches.size());
    for (const modern::CacheLevel& c : info.caches)
        processor.caches.push_back({c.level, c.type, c.sizeKiB, c.ways, c.lineBytes, c.sharedBy});
    return processor;
}

}  // namespace

MachineReading ReadMachine(std::shared_ptr<const std::vector<LeafTable>> captures,
                           const std::optional<std::vector<KernelProcessor>>& kernel, std::optional<uint64_t> xcr0) {
    MachineReading reading;
    reading.captures = std::move(captures);
    const std::vector<LeafTable>& processors = *reading.captures;
    reading.decoded.reserve(processors.size());
    for (const LeafTable& capture : processors) reading.decoded.push_back(modern::DecodeModern(capture, xcr0));
    Assembly assembly = AssembleMachine(processors, reading.decoded, kernel);
    reading.machine = std::move(assembly.machine);
    const bool oneCoreType = reading.machine.coreTypes.size() <= 1;
    reading.machine.processors.reserve(reading.decoded.size());
    for (size_t k = 0; k < reading.decoded.size(); ++k) {
        if (k < assembly.placed.size()) CompleteFromMachine(reading.decoded[k], assembly.placed[k]);
        reading.machine.processors.push_back(Describe(static_cast<uint32_t>(k), reading.decoded[k], oneCoreType));
    }
    return reading;
}

MachineCaptures CaptureMachine(Platform& platform) {
    MachineCaptures machine;
    machine.captures = CaptureProcessors(platform, platform.ProcessorCount());
    std::vector<KernelProcessor> kernel = platform.KernelTopology();
    if (!kernel.empty()) machine.kernel = std::move(kernel);
    machine.xcr0 = platform.ReadXcr0();
    return machine;
}

MachineReading ReadMachine(Platform& platform) {
    MachineCaptures machine = CaptureMachine(platform);
    return ReadMachine(std::make_shared<const std::vector<LeafTable>>(std::move(machine.captures)), machine.kernel,
                       machine.xcr0);
}

MachineReading ReadDumpMachine(const std::string& path) {
    return ReadMachine(std::make_shared<const std::vector<LeafTable>>(ReadDumpFile(path)));
}

}  // namespace kv
