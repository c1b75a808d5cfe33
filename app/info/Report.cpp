#include "app/info/Report.h"

#include <algorithm>

#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/kvCpu.h"

namespace info {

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

// Every processor's effective clock alone, then with all of this machine's processors busy.
void MeasureEffectiveClocks(const ReportRequest& request, const std::vector<uint32_t>& indexes, Report& report) {
    if (!request.live) {
        for (ProcessorReport& processor : report.processors)
            processor.speed->effectiveWhy = "the effective clock is measured on this machine only, not for a dump";
        return;
    }
    if (request.measuringEffective) request.measuringEffective();
    kv::ClockRequest clocks;
    for (const uint32_t index : indexes) clocks.targets.push_back({index, kv::Identify((*request.captures)[index])});
    for (uint32_t p = 0; p < request.captures->size(); ++p) clocks.allCores.push_back(p);
    const std::vector<kv::ProcessorClock> measured = kv::MeasureEffectiveClocks(clocks);
    for (size_t i = 0; i < measured.size(); ++i) {
        SpeedReport& speed = *report.processors[i].speed;
        speed.effectiveMHz = measured[i].aloneMHz;
        speed.effectiveAllMHz = measured[i].allMHz;
        speed.effectiveMethod = kv::ClockMethodName(measured[i].method);
        if (measured[i].uncertain) speed.effectiveMethod += ", uncertain";
        speed.effectiveWhy = measured[i].why;
    }
}

uint32_t Median(std::vector<uint32_t> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle] + 1) / 2;
}

}  // namespace

std::vector<CoreTypeClocks> GroupClocks(const std::vector<ProcessorReport>& processors) {
    std::vector<CoreTypeClocks> types;
    std::vector<std::vector<uint32_t>> single, all;
    for (const ProcessorReport& processor : processors) {
        if (!processor.speed) continue;
        const kv::CoreType type = processor.modern.topology.coreType;
        auto found =
            std::find_if(types.begin(), types.end(), [&](const CoreTypeClocks& t) { return t.coreType == type; });
        if (found == types.end()) {
            types.push_back({type, {}, 0, 0, processor.speed->effectiveMethod});
            single.emplace_back();
            all.emplace_back();
            found = types.end() - 1;
        }
        const size_t at = static_cast<size_t>(found - types.begin());
        found->processors.push_back(processor.index);
        if (processor.speed->effectiveMHz) single[at].push_back(processor.speed->effectiveMHz);
        if (processor.speed->effectiveAllMHz) all[at].push_back(processor.speed->effectiveAllMHz);
    }
    for (size_t i = 0; i < types.size(); ++i) {
        types[i].singleMHz = Median(single[i]);
        types[i].allMHz = Median(all[i]);
    }
    return types;
}

Report BuildReport(const ReportRequest& request) {
    Report report;
    report.source = request.source;
    Ref<kv::IProcessorCount> count = kv::NewProcessorCount(request.captures);
    report.processorCount = count->GetCount()->GetValue();
    report.classicLogicalProcessorSum = count->GetLogicalCount()->GetValue();
    kv::MachineReading reading = kv::ReadMachine(request.captures, request.kernel, request.xcr0);
    report.machine = std::move(reading.machine);
    report.logicalProcessorCount = report.machine.threads;

    std::vector<uint32_t> indexes;
    if (request.processor) {
        indexes.push_back(*request.processor);
    } else {
        for (uint32_t p = 0; p < report.processorCount; ++p) indexes.push_back(p);
    }

    report.processors.reserve(indexes.size());
    for (const uint32_t index : indexes) {
        report.processors.push_back(
            ReadProcessorReport(kv::CapturedProcessor(request.captures, index), index, request.descriptions));
        report.processors.back().modern = std::move(reading.decoded[index]);
    }
    if (request.speed) {
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (request.measuring) request.measuring(indexes[i], i, indexes.size());
            report.processors[i].speed = ReadSpeed(kv::CapturedProcessor(request.captures, indexes[i]));
        }
        MeasureEffectiveClocks(request, indexes, report);
        report.clocks = GroupClocks(report.processors);
        if (report.machine.coreTypes.size() == 1)  // one type, as the machine counts it
            for (CoreTypeClocks& type : *report.clocks) type.coreType = kv::CoreType::None;
    }
    return report;
}

}  // namespace info
