#include "kvCpu40/Errata.h"

#include "kvCpu40/Facade.h"
#include "kvCpu40/Signature.h"
#include "kvCpu40/Vendor.h"

namespace kv {

namespace {

// The operands of the division check. Being volatile, they are read from memory at every
// check, so the division cannot be worked out while the library is built.
const volatile double kFdivDividend = 4195835.0;
const volatile double kFdivDivisor = 3145727.0;

class TProcessorUsage final : public Implements<IProcessorUsage> {
public:
    explicit TProcessorUsage(const CpuidSource& processor) : processor_(processor) {}

    // The library measures no load.
    Ref<ICpuNumber> GetUsage() override { return NewNumber(0); }

private:
    [[maybe_unused]] const CpuidSource processor_;
};

class TProcessorErrata final : public Implements<IProcessorErrata> {
public:
    explicit TProcessorErrata(const CpuidSource& processor) : processor_(processor) {}

    // Divides on whichever processor runs the call; a sound divider gives back the
    // dividend exactly.
    Ref<ICpuBoolean> HasFdivFlaw() override {
        const double dividend = kFdivDividend;
        const double divisor = kFdivDivisor;
        // The quotient and the product are each stored before the next step, so no compiler
        // may fuse the steps into one multiply-add: a fused quotient * divisor - dividend
        // keeps the product unrounded and gives back the rounding of the division instead
        // of zero.
        const volatile double quotient = dividend / divisor;
        const volatile double product = quotient * divisor;
        const double remainder = product - dividend;
        return NewBoolean(remainder != 0.0);
    }

    // Vendor, family, model and stepping in this order; the first mismatch ends the check.
    Ref<ICpuBoolean> IsAmdFamily6Model3Stepping0() override {
        Ref<IProcessorInformation> processor = NewProcessorInformation(processor_);
        if (processor->GetVendor()->GetVendor() != cvAmd) return NewBoolean(false);
        Ref<IProcessorSignature> signature = processor->GetSignature();
        const bool match = signature->GetFamily()->GetValue()->GetValue() == 6 &&
                           signature->GetModel()->GetValue()->GetValue() == 3 &&
                           signature->GetStepping()->GetValue()->GetValue() == 0;
        return NewBoolean(match);
    }

private:
    const CpuidSource processor_;
};

}  // namespace

Ref<IProcessorUsage> NewProcessorUsage(const CpuidSource& processor) {
    return Make<IProcessorUsage, TProcessorUsage>(processor);
}
Ref<IProcessorErrata> NewProcessorErrata(const CpuidSource& processor) {
    return Make<IProcessorErrata, TProcessorErrata>(processor);
}

}  // namespace kv
