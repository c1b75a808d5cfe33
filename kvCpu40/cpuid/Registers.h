// The four registers one CPUID execution answers with.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace kv {

struct TCpuidRegisters {
    uint32_t Eax = 0;
    uint32_t Ebx = 0;
    uint32_t Ecx = 0;
    uint32_t Edx = 0;
    friend bool operator==(const TCpuidRegisters&, const TCpuidRegisters&) = default;
};

}  // namespace kv

#pragma GCC visibility pop
