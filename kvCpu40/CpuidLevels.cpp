/*
 * Reports, for one processor, whether each CPUID level exists and its highest leaf.
 * TCpuidInformation executes the level's base leaf once when built and keeps the registers.
 * TProcessorCpuid keeps only the source and builds a fresh TCpuidInformation on each getter call.
 */
#include "kvCpu40/CpuidLevels.h"

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/ValueObjects.h"

namespace kv {

namespace {

class TCpuidInformation final : public Implements<ICpuidInformation> {
public:
    TCpuidInformation(const CpuidSource& processor, TCpuidLevel level)
        : base_(NewCpuid(processor, BaseLeaf(level), 1)) {}

    // Binds and reads again at each call, so it can disagree with the EAX kept at construction.
    Ref<ICpuBoolean> GetAvailable() override { return base_->GetSupported(); }
    Ref<ICpuNumber> GetMaxLeaf() override { return NewNumber(base_->GetEax()->GetValue()); }

private:
    const Ref<ICpuid> base_;
};

class TProcessorCpuid final : public Implements<IProcessorCpuid> {
public:
    explicit TProcessorCpuid(const CpuidSource& processor) : processor_(processor) {}

    // Nothing is cached: each call executes the base leaf again.
    Ref<ICpuidInformation> GetStandard() override { return NewCpuidInformation(processor_, clStandard); }
    Ref<ICpuidInformation> GetExtended() override { return NewCpuidInformation(processor_, clExtended); }
    Ref<ICpuidInformation> GetTransmeta() override { return NewCpuidInformation(processor_, clTransmeta); }

private:
    const CpuidSource processor_;
};

}  // namespace

Ref<ICpuidInformation> NewCpuidInformation(const CpuidSource& processor, TCpuidLevel level) {
    return Make<ICpuidInformation, TCpuidInformation>(processor, level);
}

Ref<IProcessorCpuid> NewProcessorCpuid(const CpuidSource& processor) {
    return Make<IProcessorCpuid, TProcessorCpuid>(processor);
}

}  // namespace kv
