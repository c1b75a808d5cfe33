/*
 * Builds the report model from a ReportRequest. The machine and its counts come from all captures.
 * The processors to report are then listed, captured and unread alike, ordered by kernel number
 * and filtered to one number when one is requested. Each captured processor is read through the
 * library's classic interfaces over its capture and given its decoded modern section. When speed
 * is requested, every captured processor is timed, effective clocks are measured only for live
 * captures, and the figures are grouped by core type.
 */
#include "app/info/Report.h"

#include <algorithm>
#include <optional>

#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/kvCpu.h"

namespace info {

// Each key array follows the order of its enum in Report.h, so an entry moved in one must move in
// the other.
const std::array<const char*, kLevelCount> kLevelKeys = {"standard", "extended", "transmeta"};
const std::array<const char*, kSetCount> kFeatureSetKeys = {"standard", "standardExtended", "extended",
                                                            "powerManagement"};
const std::array<const char*, kCacheCount> kCacheKeys = {"instruction", "data", "unified", "level2", "level3", "trace"};

const char* CacheTypeKey(kv::CacheType type) { return kv::CacheTypeName(type).data(); }

namespace {

using kv::Ref;

LevelReport ReadLevel(const Ref<kv::ICpuidInformation>& level) {
    return {level->GetAvailable()->GetValue(), level->GetMaxLeaf()->GetValue()};
}

// Checks all 32 bit positions in order, so present is in bit order. Positions marked kNoFeature or
// reported unavailable are skipped, and descriptions stay empty unless they were requested.
FeatureSetReport ReadFeatureSet(const Ref<kv::ICpuFeatureSet>& set, bool descriptions) {
    FeatureSetReport report;
    report.available = set->GetAvailable()->GetValue();
    report.count = set->GetCount()->GetValue();
    for (uint8_t bit = 0; bit < 32; ++bit) {
        Ref<kv::ICpuFeature> feature = set->GetFeature(bit);
        if (feature->GetBitIndex() == kv::kNoFeature || !feature->GetAvailable()->GetValue()) continue;
        report.present.push_back({feature->GetMnemonic(), descriptions ? feature->GetDescription() : std::string()});
    }
    return report;
}

CacheReport ReadCache(const Ref<kv::ICacheInformation>& cache) {
    Ref<kv::ICpuCacheAssociativity> associativity = cache->GetAssociativity();
    return {cache->GetAvailable()->GetValue(), cache->GetSize()->GetValue(), cache->GetLineSize()->GetValue(),
            associativity->AsString(), associativity->GetCode()->GetValue()};
}

}  // namespace

// Makes a fresh library object bound to source on every call. cpu and modern are left for the
// caller: BuildReport sets both once this returns, and index is the caller's position in the
// listed order.
ProcessorReport ReadProcessorReport(const kv::CpuidSource& source, uint32_t index, bool descriptions) {
    Ref<kv::IProcessorInformation> processor = kv::NewProcessorInformation(source);
    ProcessorReport report;
    report.index = index;

    Ref<kv::IProcessorName> name = processor->GetName();
    report.name = name->AsString();
    report.nameFromLookup = name->GetFromLookup()->GetValue();

    Ref<kv::IProcessorVendor> vendor = processor->GetVendor();
    report.vendor = {vendor->GetVendor(), vendor->GetSignature(), vendor->GetCompanyName(), vendor->GetFeatureStyle(),
                     vendor->GetCacheMethod()};

    Ref<kv::IProcessorSignature> signature = processor->GetSignature();
    report.signature = {signature->GetSignature()->GetValue(),
                        signature->GetProcessorType()->GetValue()->GetValue(),
                        signature->GetFamily()->GetValue()->GetValue(),
                        signature->GetModel()->GetValue()->GetValue(),
                        signature->GetStepping()->GetValue()->GetValue(),
                        signature->GetBrandId()->GetValue()->GetValue(),
                        signature->AsString()};

    Ref<kv::IProcessorCpuid> cpuid = processor->GetCpuid();
    report.levels = {ReadLevel(cpuid->GetStandard()), ReadLevel(cpuid->GetExtended()),
                     ReadLevel(cpuid->GetTransmeta())};

    Ref<kv::IProcessorFeatures> features = processor->GetFeatures();
    report.features = {ReadFeatureSet(features->GetStandard(), descriptions),
                       ReadFeatureSet(features->GetStandardExtended(), descriptions),
                       ReadFeatureSet(features->GetExtended(), descriptions),
                       ReadFeatureSet(features->GetPowerManagement(), descriptions)};

    Ref<kv::IProcessorSerial> serial = processor->GetSerial();
    report.serial = {serial->GetAvailable()->GetValue(), serial->AsString(), serial->AsHexString()};

    Ref<kv::IProcessorCache> cache = processor->GetCache();
    Ref<kv::ICpuSegmentedCache> level1 = cache->GetLevel1();
    report.caches = {ReadCache(level1->GetInstruction()), ReadCache(level1->GetData()),
                     ReadCache(level1->GetUnified()),     ReadCache(cache->GetLevel2()),
                     ReadCache(cache->GetLevel3()),       ReadCache(cache->GetTrace())};

    Ref<kv::IProcessorErrata> errata = processor->GetErrata();
    report.fdivFlaw = errata->HasFdivFlaw()->GetValue();
    report.amdFamily6Model3Stepping0 = errata->IsAmdFamily6Model3Stepping0()->GetValue();

    report.usage = processor->GetUsage()->GetUsage()->GetValue();
    return report;
}

namespace {

// A separate library object over the same capture gives the raw and normalized speeds, and the
// frequency text comes from the normalized figure.
SpeedReport ReadSpeed(const kv::CpuidSource& source) {
    Ref<kv::IProcessorSpeedInformation> measured = kv::NewProcessorInformation(source)->GetSpeed();
    Ref<kv::ICpuNumber> normalized = measured->GetNormalizedSpeed();
    SpeedReport speed;
    speed.raw = measured->GetRawSpeed()->GetValue();
    speed.normalized = normalized->GetValue();
    speed.frequency = normalized->AsFrequency();
    speed.modelRating = measured->GetModelRating();
    return speed;
}

// Every processor's effective clock alone, then with all of them busy: those this process
// may use (all of them without a scope).
void MeasureEffectiveClocks(const ReportRequest& request, const std::vector<size_t>& captureOf, Report& report) {
    // A dump has no processor to run on, so every timed processor gets this reason and keeps
    // effective figures of 0 with method "none".
    if (!request.live) {
        for (ProcessorReport& processor : report.processors)
            if (processor.speed)
                processor.speed->effectiveWhy = "the effective clock is measured on this machine only, not for a dump";
        return;
    }
    if (request.measuringEffective) request.measuringEffective();
    const auto allowed = [&](uint32_t cpu) { return !request.scope || request.scope->allowed.Test(cpu); };
    kv::ClockRequest clocks;
    std::vector<ProcessorReport*> measured;
    // Targets and measured are pushed together, and each figure returned below is matched to
    // measured by that same index. The pointers stay valid because report.processors is not
    // resized here.
    for (size_t i = 0; i < report.processors.size(); ++i) {
        ProcessorReport& processor = report.processors[i];
        if (!processor.speed) continue;
        if (!allowed(processor.cpu)) {
            processor.speed->effectiveWhy =
                "processor " + std::to_string(processor.cpu) + " is not among the processors this process may use";
            continue;
        }
        clocks.targets.push_back({processor.cpu, kv::Identify((*request.captures)[captureOf[i]])});
        measured.push_back(&processor);
    }
    // The all-core set takes every allowed processor of the captures, not only the reported ones.
    // k indexes the captures, and cpus gives its kernel number, or k when cpus is empty.
    for (uint32_t k = 0; k < request.captures->size(); ++k) {
        const uint32_t cpu = request.cpus.empty() ? k : request.cpus[k];
        if (allowed(cpu)) clocks.allCores.push_back(cpu);
    }
    // Nothing to measure, for instance when every timed processor is outside the scope; their
    // reasons are already set.
    if (clocks.targets.empty()) return;
    const std::vector<kv::ProcessorClock> figures = kv::MeasureEffectiveClocks(clocks);
    for (size_t i = 0; i < figures.size(); ++i) {
        SpeedReport& speed = *measured[i]->speed;
        speed.effectiveMHz = figures[i].aloneMHz;
        speed.effectiveAllMHz = figures[i].allMHz;
        speed.effectiveMethod = kv::ClockMethodName(figures[i].method);
        if (figures[i].uncertain) speed.effectiveMethod += ", uncertain";
        speed.effectiveWhy = figures[i].why;
    }
}

// One processor listed in a report: a capture, or one not read.
struct Listed {
    // capture indexes request.captures and is empty for an unread processor, whose unread pointer
    // points into request.unread, so a Listed must not outlive its request.
    uint32_t cpu = 0;
    std::optional<size_t> capture;
    const kv::UnreadProcessor* unread = nullptr;
};

// The captures and the processors not read, by number.
std::vector<Listed> ListProcessors(const ReportRequest& request) {
    std::vector<Listed> listed;
    const size_t count = request.captures ? request.captures->size() : 0;
    listed.reserve(count + request.unread.size());
    for (size_t k = 0; k < count; ++k)
        listed.push_back({request.cpus.empty() ? static_cast<uint32_t>(k) : request.cpus[k], k, nullptr});
    for (const kv::UnreadProcessor& unread : request.unread) listed.push_back({unread.processor, {}, &unread});
    // Captures are pushed before unread processors and the sort is stable, so a capture comes
    // first when two entries have the same number. Example: cpus {0, 1, 3} with unread {2} list as
    // 0, 1, 2 (unread), 3.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.cpu < b.cpu; });
    return listed;
}

// Sorts a copy of the values. For an even count it rounds the mean of the two middle values half
// up: {1000, 1001} gives (2001 + 1) / 2 = 1001. No values gives 0.
uint32_t Median(std::vector<uint32_t> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle] + 1) / 2;
}

}  // namespace

std::vector<CoreTypeClocks> GroupClocks(const std::vector<ProcessorReport>& processors) {
    // A group for each core type and method, of the processors measured; a core type none of
    // whose processors was measured keeps one group of method "none" and no processors.
    std::vector<CoreTypeClocks> types;
    std::vector<std::vector<uint32_t>> single, all;
    // An unmeasured processor ("none") joins any group of its type. A measured one joins a group
    // with the same method, or a "none" placeholder group, which then takes its method. Example
    // for one type, with none, aperf, cycles in that order: the first group is renamed from none
    // to aperf, and a new cycles group is added. Methods are compared as whole strings, so "chain"
    // and "chain, uncertain" form separate groups.
    const auto group = [&](kv::CoreType type, const std::string& method) {
        auto found = std::find_if(types.begin(), types.end(), [&](const CoreTypeClocks& t) {
            return t.coreType == type && (method == "none" || t.method == method || t.method == "none");
        });
        if (found == types.end()) {
            types.push_back({type, {}, 0, 0, method});
            single.emplace_back();
            all.emplace_back();
            found = types.end() - 1;
        }
        if (method != "none") found->method = method;
        return static_cast<size_t>(found - types.begin());
    };
    for (const ProcessorReport& processor : processors) {
        if (!processor.speed) continue;
        const SpeedReport& speed = *processor.speed;
        const size_t at = group(processor.modern.topology.coreType, speed.effectiveMethod);
        // An unmeasured processor only makes sure its type has a group.
        if (speed.effectiveMethod == "none") continue;
        types[at].processors.push_back(processor.cpu);
        // A zero figure is left out so it does not pull the median down.
        if (speed.effectiveMHz) single[at].push_back(speed.effectiveMHz);
        if (speed.effectiveAllMHz) all[at].push_back(speed.effectiveAllMHz);
    }
    for (size_t i = 0; i < types.size(); ++i) {
        types[i].singleMHz = Median(single[i]);
        types[i].allMHz = Median(all[i]);
    }
    return types;
}

std::vector<std::string> UnreadSentences(const std::vector<kv::UnreadProcessor>& unread) {
    std::vector<std::pair<std::string, std::vector<uint32_t>>> byWhy;
    for (const kv::UnreadProcessor& processor : unread) {
        // Reasons keep the order in which they first appear, and the numbers with the same reason
        // go into one sentence, which uses "Processors" and "are" when there is more than one
        // number.
        auto found = std::find_if(byWhy.begin(), byWhy.end(), [&](const auto& b) { return b.first == processor.why; });
        if (found == byWhy.end()) found = byWhy.insert(byWhy.end(), {processor.why, {}});
        found->second.push_back(processor.processor);
    }
    std::vector<std::string> sentences;
    for (const auto& [why, numbers] : byWhy)
        sentences.push_back((numbers.size() == 1 ? "Processor " : "Processors ") + NumberList(numbers) +
                            (numbers.size() == 1 ? " is " : " are ") + why + ": not read");
    return sentences;
}

std::optional<size_t> ListedPosition(const ReportRequest& request, uint32_t processor) {
    // The list is rebuilt from the request, so the position found equals the index BuildReport
    // gives that processor. It counts every listed processor, not only the one a processor filter
    // keeps.
    const std::vector<Listed> listed = ListProcessors(request);
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i].cpu == processor) return i;
    return std::nullopt;
}

std::string NumberList(const std::vector<uint32_t>& numbers) {
    kv::AffinityMask mask;
    // Each number is set as a bit of a kv::AffinityMask and written out by its ToList, with ", "
    // between entries.
    for (const uint32_t number : numbers) mask.Set(number);
    return mask.ToList(", ");
}

Report BuildReport(const ReportRequest& request) {
    Report report;
    report.source = request.source;
    report.scope = request.scope;
    report.unread = request.unread;
    Ref<kv::IProcessorCount> count = kv::NewProcessorCount(request.captures);
    report.processorCount = count->GetCount()->GetValue();
    report.classicLogicalProcessorSum = count->GetLogicalCount()->GetValue();
    kv::MachineReading reading = kv::ReadMachine(request.captures, request.kernel, request.cpus, request.unread,
                                                 request.unreadPlaces, request.facts,

                                                 request.xcr0);
    report.machine = std::move(reading.machine);
    // The present logical processors come from the machine's thread count, kept apart from the
    // classic per-package sum above.
    report.logicalProcessorCount = report.machine.threads;

    const std::vector<Listed> listed = ListProcessors(request);
    std::vector<size_t> positions;
    for (size_t i = 0; i < listed.size(); ++i)
        if (!request.processor || listed[i].cpu == *request.processor) positions.push_back(i);

    report.processors.reserve(positions.size());
    std::vector<size_t> captureOf;  // of each processor reported
    for (const size_t position : positions) {
        const Listed& entry = listed[position];
        // index is the position in the full listed order, which matches ListedPosition, not the
        // position among the processors kept.
        const auto index = static_cast<uint32_t>(position);
        // captureOf stays parallel to report.processors. An unread entry gets 0, which is never
        // read because such an entry has no speed.
        captureOf.push_back(entry.capture.value_or(0));
        if (!entry.capture) {
            ProcessorReport unread;
            unread.index = index;
            unread.cpu = entry.cpu;
            unread.captured = false;
            unread.why = entry.unread->why;
            report.processors.push_back(std::move(unread));
            continue;
        }
        const size_t k = *entry.capture;
        report.processors.push_back(
            ReadProcessorReport(kv::CapturedProcessor(request.captures, k), index, request.descriptions));
        report.processors.back().cpu = entry.cpu;
        // Each capture appears once in the list, so its decoded section is moved out exactly once.
        report.processors.back().modern = std::move(reading.decoded[k]);
    }
    if (request.speed) {
        for (size_t i = 0; i < report.processors.size(); ++i) {
            ProcessorReport& processor = report.processors[i];
            if (!processor.captured) continue;
            // measuring gets the position in the report, which also counts unread entries, and
            // total is the report's size.
            if (request.measuring) request.measuring(processor.cpu, i, report.processors.size());
            processor.speed = ReadSpeed(kv::CapturedProcessor(request.captures, captureOf[i]));
        }
        MeasureEffectiveClocks(request, captureOf, report);
        report.clocks = GroupClocks(report.processors);
        // With a single core type, each group's type is cleared to None, as CoreTypeClocks expects
        // on a homogeneous machine.
        if (report.machine.coreTypes.size() == 1)  // one type, as the machine counts it
            for (CoreTypeClocks& type : *report.clocks) type.coreType = kv::CoreType::None;
    }
    return report;
}

}  // namespace info
