#include "kvCpu40/kvCpu.h"

#include <memory>

#include "kvCpu40/Strings.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

namespace {

class TProcessorCount final : public Implements<IProcessorCount> {
public:
    Ref<ICpuNumber> GetCount() override { return NewNumber(CurrentPlatform().ProcessorCount()); }
    Ref<ICpuNumber> GetLogicalCount() override;
};

class TProcessorInformation final : public Implements<IProcessorInformation> {
public:
    explicit TProcessorInformation(uint8_t processor) : FProcessor(processor) {}

    Ref<IProcessorCache> GetCache() override { return NewProcessorCache(FProcessor); }
    Ref<IProcessorCpuid> GetCpuid() override { return NewProcessorCpuid(FProcessor); }
    Ref<IProcessorErrata> GetErrata() override { return NewProcessorErrata(FProcessor); }
    Ref<IProcessorFeatures> GetFeatures() override { return NewProcessorFeatures(FProcessor); }
    Ref<IProcessorName> GetName() override { return NewProcessorName(FProcessor); }
    Ref<IProcessorSerial> GetSerial() override { return NewProcessorSerial(FProcessor); }
    Ref<IProcessorSignature> GetSignature() override { return NewProcessorSignature(FProcessor); }
    Ref<IProcessorSpeedInformation> GetSpeed() override { return NewProcessorSpeedInformation(FProcessor); }
    Ref<IProcessorUsage> GetUsage() override { return NewProcessorUsage(FProcessor); }
    Ref<IProcessorVendor> GetVendor() override { return NewProcessorVendor(FProcessor); }

private:
    const uint8_t FProcessor;
};

std::unique_ptr<TkvCpu>& Root() {
    static std::unique_ptr<TkvCpu> root;
    return root;
}
uint64_t rootGeneration = 0;  // the platform the root was built for

}  // namespace

Ref<ICpuNumber> TProcessorCount::GetLogicalCount() {
    // Processors 1 to N: number N does not exist and is served by processor 0 (or, on a
    // one-processor machine, by whichever processor runs the call), so each is seen once.
    const uint8_t count = static_cast<uint8_t>(GetCount()->GetValue());
    uint32_t sum = 0;
    for (unsigned k = 1; k <= count; ++k) {
        const uint8_t processor = static_cast<uint8_t>(k);
        const bool threads = kvCpu()
                                 .GetProcessor(processor)
                                 ->GetFeatures()
                                 ->GetStandard()
                                 ->GetFeature(kStandardHyperThreading)
                                 ->GetAvailable()
                                 ->GetValue();
        if (!threads) {
            sum += 1;
            continue;
        }
        sum += NewCpuid(processor, 1, 1)->GetEbx()->GetHighWord()->GetLowByte();
    }
    return NewNumber(sum);
}

namespace {
// The constructor needs nothing but the operating system's processor count, so building
// the root never reaches back into it.
bool ReportsSeveralProcessors() {
    LibraryStart();
    return NewProcessorCount()->GetCount()->GetValue() > 1;
}
}  // namespace

TkvCpu::TkvCpu() : FMultiProcessor(ReportsSeveralProcessors()) {}

Ref<IProcessorCount> NewProcessorCount() { return Make<IProcessorCount, TProcessorCount>(); }

Ref<IProcessorInformation> NewProcessorInformation(uint8_t processor) {
    return Make<IProcessorInformation, TProcessorInformation>(processor);
}

Ref<IProcessorInformation> TkvCpu::GetProcessor(uint8_t processor) { return NewProcessorInformation(processor); }

Ref<IProcessorCount> TkvCpu::GetProcessorCount() { return NewProcessorCount(); }

TkvCpu& kvCpu() {
    std::unique_ptr<TkvCpu>& root = Root();
    // A new platform means a new machine: the root is built afresh for it.
    if (root && rootGeneration != PlatformGeneration()) root.reset();
    if (!root) {
        rootGeneration = PlatformGeneration();
        root = std::make_unique<TkvCpu>();
    }
    return *root;
}

void ResetLibraryRoot() { Root().reset(); }

}  // namespace kv
