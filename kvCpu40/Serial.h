// The processor serial number (leaf 1 EAX, leaf 3 EDX and ECX).
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

class IProcessorSerial : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{32A2653B-6B5D-4337-A4DA-50ABDA435450}");
    virtual Ref<ICpuBoolean> GetAvailable() = 0;
    // Grouped in blocks of four hexadecimal digits.
    virtual std::string AsString() = 0;
    // One run of hexadecimal digits.
    virtual std::string AsHexString() = 0;
};

Ref<IProcessorSerial> NewProcessorSerial(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
