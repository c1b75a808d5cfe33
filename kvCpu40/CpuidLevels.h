// Which CPUID levels a processor has and how far each one reaches.
#pragma once

#include <cstdint>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

// One level on one processor; its base leaf is executed once at construction.
class ICpuidInformation : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{5E5E930B-9FCD-424C-8894-A80ED26F9C73}");
    // Whether the level exists; evaluated anew at each call.
    virtual Ref<ICpuBoolean> GetAvailable() = 0;
    // The highest leaf of the level as read at construction, 0 when the level is missing.
    virtual Ref<ICpuNumber> GetMaxLeaf() = 0;
};

// The per-processor entry point to the levels.
class IProcessorCpuid : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{8106B2AF-AF31-4774-9F97-1D19C1FE2CE3}");
    virtual Ref<ICpuidInformation> GetStandard() = 0;
    virtual Ref<ICpuidInformation> GetExtended() = 0;
    virtual Ref<ICpuidInformation> GetTransmeta() = 0;
};

// A level value outside the three levels reads base leaf 0.
Ref<ICpuidInformation> NewCpuidInformation(const CpuidSource& processor, TCpuidLevel level);
Ref<IProcessorCpuid> NewProcessorCpuid(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
