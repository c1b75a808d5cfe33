#include "kvCpu40/Signature.h"

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/Vendor.h"
#include "kvCpu40/cpuid/Fields.h"

namespace kv {

namespace {

namespace leaf1 = fields::leaf1;

uint32_t BaseFamily(uint32_t raw) { return leaf1::kFamily.Of(raw); }

class TCpuSignatureInformation final : public Implements<ICpuSignatureInformation> {
public:
    TCpuSignatureInformation(uint32_t raw, TSignatureField field) : raw_(raw), field_(field) {}

    Ref<ICpuNumber> GetValue() override { return NewNumber(Value()); }
    Ref<ICpuBoolean> GetIsExtended() override { return NewBoolean(IsExtended()); }

private:
    // Family 15 adds the extended family; families 6 and 15 put the extended model in front
    // of the base model. The extension is added even when it is zero.
    bool IsExtended() const {
        const uint32_t family = BaseFamily(raw_);
        switch (field_) {
            case sfFamily: return family == 15;
            case sfModel: return family == 6 || family == 15;
            default: return false;
        }
    }

    uint32_t Value() const {
        switch (field_) {
            case sfType: return leaf1::kType.Of(raw_);
            case sfFamily: return BaseFamily(raw_) + (IsExtended() ? leaf1::kExtendedFamily.Of(raw_) : 0);
            case sfModel: return (IsExtended() ? leaf1::kExtendedModel.Of(raw_) * 16 : 0) + leaf1::kModel.Of(raw_);
            case sfStepping: return leaf1::kStepping.Of(raw_);
            case sfBrandId: return raw_;
        }
        return 0;
    }

    const uint32_t raw_;
    const TSignatureField field_;
};

class TProcessorSignature final : public Implements<IProcessorSignature> {
public:
    explicit TProcessorSignature(const CpuidSource& processor)
        : processor_(processor), leaf1_(NewCpuid(processor, 1, 1)) {}

    Ref<ICpuSignatureInformation> GetProcessorType() override { return Field(sfType); }
    Ref<ICpuSignatureInformation> GetFamily() override { return Field(sfFamily); }
    Ref<ICpuSignatureInformation> GetModel() override { return Field(sfModel); }
    Ref<ICpuSignatureInformation> GetStepping() override { return Field(sfStepping); }
    Ref<ICpuSignatureInformation> GetBrandId() override { return NewCpuSignatureInformation(BrandId(), sfBrandId); }

    std::string AsString() override {
        return Format(Text(TextId::SignatureFormat), {Decoded(sfFamily), Decoded(sfModel), Decoded(sfStepping)});
    }

    Ref<ICpuNumber> GetSignature() override { return NewNumber(Raw()); }

private:
    uint32_t Raw() const { return leaf1_->GetEax()->GetValue(); }
    Ref<ICpuSignatureInformation> Field(TSignatureField field) { return NewCpuSignatureInformation(Raw(), field); }
    uint32_t Decoded(TSignatureField field) { return Field(field)->GetValue()->GetValue(); }

    // AMD processors of family 15 from model 5 on may leave EBX of leaf 1 zero and report
    // their brand identifier in EBX of leaf 0x80000001 instead. Family and model are known
    // already, so the vendor is read only when they call for it.
    uint32_t BrandId() {
        const uint32_t ebx = leaf1_->GetEbx()->GetValue();
        const bool extendedId = Decoded(sfFamily) == 15 && Decoded(sfModel) > 4 && ReadVendor(processor_) == cvAmd;
        if (!extendedId || ebx != 0) return ebx & 0xFF;
        return NewCpuid(processor_, 0x80000001u, 1)->GetEbx()->GetValue();
    }

    const CpuidSource processor_;
    const Ref<ICpuid> leaf1_;
};

}  // namespace

Ref<ICpuSignatureInformation> NewCpuSignatureInformation(uint32_t raw, TSignatureField field) {
    return Make<ICpuSignatureInformation, TCpuSignatureInformation>(raw, field);
}

Ref<IProcessorSignature> NewProcessorSignature(const CpuidSource& processor) {
    return Make<IProcessorSignature, TProcessorSignature>(processor);
}

}  // namespace kv
