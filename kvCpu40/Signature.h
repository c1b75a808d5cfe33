// The decoded processor signature (EAX of leaf 1) and the brand identifier.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

// Which field a signature information object stands for.
enum TSignatureField : uint8_t {
    sfType = 0,
    sfFamily = 1,
    sfModel = 2,
    sfStepping = 3,
    sfBrandId = 4,
};

// One field, decoded from a raw value: the signature for sfType..sfStepping, the brand
// identifier itself for sfBrandId.
class ICpuSignatureInformation : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{89610B21-D70A-4548-BB7D-19B67849FD2B}");
    virtual Ref<ICpuNumber> GetValue() = 0;
    virtual Ref<ICpuBoolean> GetIsExtended() = 0;
};

// Leaf 1 executed once on the processor at construction.
class IProcessorSignature : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{89644EBE-DFB3-4BEE-9CBD-8F7F7F73F682}");
    virtual Ref<ICpuSignatureInformation> GetProcessorType() = 0;
    virtual Ref<ICpuSignatureInformation> GetFamily() = 0;
    virtual Ref<ICpuSignatureInformation> GetModel() = 0;
    virtual Ref<ICpuSignatureInformation> GetStepping() = 0;
    virtual Ref<ICpuSignatureInformation> GetBrandId() = 0;
    // "x86 Family %d Model %d Stepping %d"
    virtual std::string AsString() = 0;
    // The raw signature, EAX of leaf 1.
    virtual Ref<ICpuNumber> GetSignature() = 0;
};

Ref<ICpuSignatureInformation> NewCpuSignatureInformation(uint32_t raw, TSignatureField field);
Ref<IProcessorSignature> NewProcessorSignature(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
