#include "kvCpu40/Serial.h"

#include "kvCpu40/Facade.h"
#include "kvCpu40/Features.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/Vendor.h"

namespace kv {

namespace {

constexpr const char* kHex8 = "%1.8x";

// Eight upper-case hexadecimal digits.
std::string Hex8(uint32_t value) { return Format(kHex8, {value}); }

// Hex8 split into two blocks of four digits.
std::string Group(uint32_t value) {
    const std::string digits = Hex8(value);
    return digits.substr(0, 4) + "-" + digits.substr(4, 4);
}

// The three parts, most significant first: the signature (leaf 1 EAX), leaf 3 EDX and
// leaf 3 ECX. A Transmeta processor has one part instead, EBX of leaf 1.
class TProcessorSerial final : public Implements<IProcessorSerial> {
public:
    explicit TProcessorSerial(const CpuidSource& processor)
        : processor_(processor), first_(NewCpuid(processor, 1, 1)), second_(NewCpuid(processor, 3, 1)) {}

    Ref<ICpuBoolean> GetAvailable() override {
        return NewProcessorInformation(processor_)
            ->GetFeatures()
            ->GetStandard()
            ->GetFeature(kStandardSerialNumber)
            ->GetAvailable();
    }

    std::string AsString() override {
        if (IsTransmeta()) return Group(first_->GetEbx()->GetValue());
        return Group(first_->GetEax()->GetValue()) + "-" + Group(second_->GetEdx()->GetValue()) + "-" +
               Group(second_->GetEcx()->GetValue());
    }

    std::string AsHexString() override {
        if (IsTransmeta()) return Hex8(first_->GetEbx()->GetValue());
        return Hex8(first_->GetEax()->GetValue()) + Hex8(second_->GetEdx()->GetValue()) +
               Hex8(second_->GetEcx()->GetValue());
    }

private:
    // Asked anew for every text.
    bool IsTransmeta() const { return ReadVendor(processor_) == cvTransmeta; }

    const CpuidSource processor_;
    const Ref<ICpuid> first_;
    const Ref<ICpuid> second_;
};

}  // namespace

Ref<IProcessorSerial> NewProcessorSerial(const CpuidSource& processor) {
    return Make<IProcessorSerial, TProcessorSerial>(processor);
}

}  // namespace kv
