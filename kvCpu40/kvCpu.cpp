#include "kvCpu40/kvCpu.h"

#include <memory>
#include <vector>

#include "kvCpu40/Strings.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

namespace {

// The live machine's count, or that of a machine read once (captures).
class TProcessorCount final : public Implements<IProcessorCount> {
public:
    explicit TProcessorCount(std::shared_ptr<const std::vector<LeafTable>> captures = nullptr)
        : captures_(std::move(captures)) {}

    Ref<ICpuNumber> GetCount() override {
        return NewNumber(captures_ ? static_cast<uint32_t>(captures_->size()) : CurrentPlatform().ProcessorCount());
    }
    Ref<ICpuNumber> GetLogicalCount() override;

private:
    // Processor k: the live one, or its capture (processor 0's for a number past the last).
    CpuidSource Processor(uint32_t k) const {
        if (!captures_) return static_cast<uint8_t>(k);
        return CapturedProcessor(captures_, k < captures_->size() ? k : 0);
    }

    const std::shared_ptr<const std::vector<LeafTable>> captures_;
};

class TProcessorInformation final : public Implements<IProcessorInformation> {
public:
    explicit TProcessorInformation(const CpuidSource& processor) : FProcessor(processor) {}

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
    const CpuidSource FProcessor;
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
    // A live processor number is 8-bit, and so is the count it goes to.
    const uint32_t count = captures_ ? GetCount()->GetValue() : static_cast<uint8_t>(GetCount()->GetValue());
    uint32_t sum = 0;
    for (uint32_t k = 1; k <= count; ++k) {
        const CpuidSource processor = Processor(k);
        const bool threads = NewProcessorInformation(processor)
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

Ref<IProcessorCount> NewProcessorCount(std::shared_ptr<const std::vector<LeafTable>> captures) {
    return Make<IProcessorCount, TProcessorCount>(std::move(captures));
}

CpuidSource CapturedProcessor(const std::shared_ptr<const std::vector<LeafTable>>& captures, size_t index) {
    // The capture shares the ownership of the whole set.
    return CpuidSource(std::shared_ptr<const LeafTable>(captures, &captures->at(index)), static_cast<uint8_t>(index));
}

Ref<IProcessorInformation> NewProcessorInformation(const CpuidSource& processor) {
    return Make<IProcessorInformation, TProcessorInformation>(processor);
}

Ref<IProcessorInformation> TkvCpu::GetProcessor(uint8_t processor) { return NewProcessorInformation(processor); }

Ref<IProcessorCount> TkvCpu::GetProcessorCount() { return NewProcessorCount(); }

bool RootMultiProcessor() { return kvCpu().FMultiProcessor; }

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
