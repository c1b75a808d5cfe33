// Processor usage (always 0) and the known processor defects.
#pragma once

#include <cstdint>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

class IProcessorUsage : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{F19A23D5-5C2F-4510-830E-9D6339110F81}");
    virtual Ref<ICpuNumber> GetUsage() = 0;
};

class IProcessorErrata : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{AB5C614B-4D0F-4177-94FD-37930BE39048}");
    // The floating-point division check of the running processor.
    virtual Ref<ICpuBoolean> HasFdivFlaw() = 0;
    virtual Ref<ICpuBoolean> IsAmdFamily6Model3Stepping0() = 0;
};

Ref<IProcessorUsage> NewProcessorUsage(const CpuidSource& processor);
Ref<IProcessorErrata> NewProcessorErrata(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
