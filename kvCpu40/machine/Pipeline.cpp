/*
 * Builds a MachineReading from per-processor captures. The main ReadMachine decodes each capture
 * once, assembles the machine, completes each decoded section from its placed processor, describes
 * every processor, and finally numbers packages, cores and cache instances. A capture's index is
 * the same in decoded, assembly.placed and machine.processors. The platform overload captures this
 * machine and keeps the process scope; the dump overload feeds a file's captures with no kernel
 * view.
 */
#include "kvCpu40/machine/Pipeline.h"

#include <map>
#include <tuple>
#include <utility>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/Assembly.h"
#include "kvCpu40/machine/MachineCapture.h"

namespace kv {

namespace {

// Processor number cpu as the machine lists it, from its completed section.
MachineProcessor Describe(uint32_t cpu, const modern::ModernInfo& info, bool oneCoreType) {
    // A machine with at most one core type gives every processor CoreType::None instead of its
    // decoded type.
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

// Each processor's package, core and cache instances as the machine places them, numbered from
// 0 in processor order.
void Number(const std::vector<PlacedProcessor>& placed, std::vector<MachineProcessor>& processors) {
    // Each map hands out the next free number to a key the first time it is seen, so numbering is
    // dense and follows processor order: packages keyed 7, 7, 3 become 0, 0, 1.
    std::map<uint64_t, uint32_t> packages, cores;
    // A cache instance is keyed by its shape as well as its placed instance, so caches that differ
    // in level, type, size, ways or line never share a number.
    std::map<std::tuple<uint32_t, CacheType, uint32_t, uint32_t, uint32_t, uint64_t>, uint32_t> instances;
    const auto number = [](auto& numbers, const auto& key) {
        return numbers.try_emplace(key, static_cast<uint32_t>(numbers.size())).first->second;
    };
    // Only indices present in both vectors are numbered; the rest keep whatever numbers they
    // already hold.
    for (size_t k = 0; k < processors.size() && k < placed.size(); ++k) {
        MachineProcessor& processor = processors[k];
        processor.machinePackage = number(packages, placed[k].package);
        processor.machineCore = number(cores, placed[k].core);
        for (size_t c = 0; c < processor.caches.size() && c < placed[k].caches.size(); ++c) {
            ProcessorCache& cache = processor.caches[c];
            cache.instance = number(instances, std::tuple(cache.level, cache.type, cache.sizeKiB, cache.ways,
                                                          cache.lineBytes, placed[k].caches[c].instance));
        }
    }
}

}  // namespace

MachineReading ReadMachine(std::shared_ptr<const std::vector<LeafTable>> captures,
                           const std::optional<std::vector<KernelProcessor>>& kernel, std::span<const uint32_t> cpus,
                           std::span<const UnreadProcessor> unread, std::span<const KernelProcessor> unreadPlaces,
                           const std::optional<KernelFacts>& facts, std::optional<uint64_t> xcr0) {
    MachineReading reading;
    reading.captures = std::move(captures);
    // captures must not be null. This reference stays valid while reading owns the shared vector.
    const std::vector<LeafTable>& processors = *reading.captures;
    reading.decoded.reserve(processors.size());
    for (const LeafTable& capture : processors) reading.decoded.push_back(modern::DecodeModern(capture, xcr0));
    std::vector<uint32_t> unreadNumbers;
    for (const UnreadProcessor& processor : unread) unreadNumbers.push_back(processor.processor);
    Assembly assembly = AssembleMachine(processors, reading.decoded, kernel, unreadPlaces, unreadNumbers);
    reading.machine = std::move(assembly.machine);
    if (facts) AddKernelFacts(reading.machine, *facts);
    const bool oneCoreType = reading.machine.coreTypes.size() <= 1;
    reading.machine.processors.reserve(reading.decoded.size());
    for (size_t k = 0; k < reading.decoded.size(); ++k) {
        // Completion comes before Describe so the described processor carries the completed
        // section.
        if (k < assembly.placed.size()) CompleteFromMachine(reading.decoded[k], assembly.placed[k]);
        // Without a kernel number the index serves: cpus {4, 5} with three captures give 4, 5, 2.
        const uint32_t cpu = k < cpus.size() ? cpus[k] : static_cast<uint32_t>(k);
        reading.machine.processors.push_back(Describe(cpu, reading.decoded[k], oneCoreType));
    }
    // Numbering runs last because it writes into the processors just described.
    Number(assembly.placed, reading.machine.processors);
    return reading;
}

MachineReading ReadMachine(Platform& platform) {
    ProcessScope scope = ReadProcessScope(platform);
    MachineCaptures machine = CaptureMachine(platform, scope);
    MachineReading reading =
        ReadMachine(std::make_shared<const std::vector<LeafTable>>(std::move(machine.captures)), machine.kernel,
                    machine.processors, machine.unread, machine.unreadPlaces, ReadKernelFacts(platform), machine.xcr0);
    reading.scope = std::move(scope);
    return reading;
}

MachineReading ReadDumpMachine(const std::string& path) {
    NumberedDump dump = ReadNumberedDumpFile(path);
    // A dump has no kernel view, unread processors, kernel facts or XCR0, and scope stays empty.
    return ReadMachine(std::make_shared<const std::vector<LeafTable>>(std::move(dump.processors)), std::nullopt,
                       dump.numbers);
}

}  // namespace kv
