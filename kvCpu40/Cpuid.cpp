#include "kvCpu40/Cpuid.h"

#include <optional>
#include <utility>

#include "kvCpu40/Facade.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/ValueObjects.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/ProcessorBinding.h"

namespace kv {

namespace {

// The classic interface's binding, on a machine of more than one processor: a processor
// number past the last means processor 0, and the thread yields once bound so that it runs
// there. Bindings nest: an inner binding saves the outer one's single-processor mask and puts
// it back. The library's own reads bind on the stack; TCpuAffinity hands one out.
class ClassicBinding {
public:
    explicit ClassicBinding(uint8_t processor) {
        if (!RootMultiProcessor() || processor >= 32) return;
        Platform& platform = CurrentPlatform();
        // A mask that could not be read could not be restored either: binding now would
        // leave the thread on one processor for good, so the call runs unbound.
        AffinityMask saved = platform.ReadAffinity();
        if (saved.Empty()) return;
        const uint32_t count = platform.ProcessorCount();  // what GetProcessorCount()->GetCount() reads
        const uint32_t target = (count == 0 || processor > count - 1) ? 0 : processor;
        if (platform.CanSetAffinity()) binding_.emplace(platform, target, std::move(saved));
        platform.Yield();
    }

    // Whether the kernel would not bind to the processor (outside the process's cpuset, or
    // offline): nothing read now is its answer.
    bool Refused() const { return binding_ && binding_->Refused(); }

private:
    std::optional<ProcessorBinding> binding_;
};

// The binding as an object: it ends when the last reference goes.
class TCpuAffinity final : public Implements<ICpuAffinity> {
public:
    explicit TCpuAffinity(uint8_t processor) : binding_(processor) {}

private:
    ClassicBinding binding_;
};

class TCpuid final : public Implements<ICpuid> {
public:
    TCpuid(const CpuidSource& processor, uint32_t leaf, int32_t repeatCount)
        : processor_(processor),
          leaf_(leaf),
          repeatCount_(repeatCount),
          registers_(processor.Read(leaf, repeatCount)) {}

    uint8_t GetProcessor() override { return processor_.Processor(); }
    uint32_t GetLeaf() override { return leaf_; }
    int32_t GetRepeatCount() override { return repeatCount_; }
    std::string AsString() override {
        std::string text;
        text.reserve(16);
        for (uint32_t value : {registers_.Eax, registers_.Ebx, registers_.Ecx, registers_.Edx})
            for (int i = 0; i < 4; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
        return text;
    }
    Ref<ICpuBoolean> GetSupported() override { return NewBoolean(processor_.IsLeafSupported(leaf_)); }
    Ref<ICpuNumber> GetEax() override { return NewNumber(registers_.Eax); }
    Ref<ICpuNumber> GetEbx() override { return NewNumber(registers_.Ebx); }
    Ref<ICpuNumber> GetEcx() override { return NewNumber(registers_.Ecx); }
    Ref<ICpuNumber> GetEdx() override { return NewNumber(registers_.Edx); }

private:
    const CpuidSource processor_;
    const uint32_t leaf_;
    const int32_t repeatCount_;
    const TCpuidRegisters registers_;
};

}  // namespace

bool CpuidSource::IsLeafSupported(uint32_t leaf) const {
    if (!capture_) return IsLeafSupportedOn(processor_, leaf);
    return leaf <= ReadLeaf(*capture_, BaseLeaf(GetCpuidLevel(leaf))).Eax;
}

TCpuidRegisters CpuidSource::Read(uint32_t leaf, int32_t repeatCount) const {
    if (capture_) return repeatCount > 0 && IsLeafSupported(leaf) ? ReadLeaf(*capture_, leaf) : TCpuidRegisters{};
    const ClassicBinding binding(processor_);  // unbound on a machine of one processor
    if (binding.Refused()) return {};          // as a leaf the processor does not have
    return IsLeafSupportedOn(processor_, leaf) ? ExecuteCpuid(leaf, repeatCount) : TCpuidRegisters{};
}

TCpuidLevel GetCpuidLevel(uint32_t leaf) {
    // The leaves the library knows: base + 0 to 8 and base + 0 to 7.
    if (leaf >= kExtendedBaseLeaf && leaf <= kExtendedBaseLeaf + 8) return clExtended;
    if (leaf >= kTransmetaBaseLeaf && leaf <= kTransmetaBaseLeaf + 7) return clTransmeta;
    return clStandard;
}

uint32_t BaseLeaf(TCpuidLevel level) {
    switch (level) {
        case clExtended: return kExtendedBaseLeaf;
        case clTransmeta: return kTransmetaBaseLeaf;
        case clStandard: break;
    }
    return kStandardBaseLeaf;
}

uint32_t ReadMaxLeaf(TCpuidLevel level) {
    switch (level) {
        case clStandard:
        case clExtended:
        case clTransmeta: return CurrentPlatform().ExecuteCpuid(BaseLeaf(level), 0).Eax;
    }
    return 0;
}

bool IsLeafSupported(uint32_t leaf) { return leaf <= ReadMaxLeaf(GetCpuidLevel(leaf)); }

bool IsLeafSupportedOn(uint8_t processor, uint32_t leaf) {
    const ClassicBinding binding(processor);
    return !binding.Refused() && IsLeafSupported(leaf);
}

TCpuidRegisters ExecuteCpuid(uint32_t leaf, int32_t repeatCount) {
    TCpuidRegisters registers;
    for (int32_t i = 0; i < repeatCount; ++i) registers = CurrentPlatform().ExecuteCpuid(leaf, 0);
    return registers;
}

Ref<ICpuAffinity> NewCpuAffinity(uint8_t processor) { return Make<ICpuAffinity, TCpuAffinity>(processor); }

Ref<ICpuid> NewCpuid(const CpuidSource& processor, uint32_t leaf, int32_t repeatCount) {
    return Make<ICpuid, TCpuid>(processor, leaf, repeatCount);
}

}  // namespace kv
