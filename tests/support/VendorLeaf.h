// Leaf 0 of a simulated processor that reports a given vendor string.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

// EAX 1 and the 12 bytes of vendor in EBX, EDX and ECX, in this order; NUL bytes included.
inline TCpuidRegisters VendorLeaf(const std::string& vendor) {
    auto word = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(vendor.at(at + i))) << (8 * i);
        return value;
    };
    return {1, word(0), word(8), word(4)};
}

// A processor that answers leaf 0 with a vendor and leaf 1 with a signature (EAX), nothing else.
inline LeafTable SignedProcessor(const std::string& vendor, uint32_t leaf1Eax) {
    LeafTable capture;
    capture[0] = VendorLeaf(vendor);
    capture[1] = TCpuidRegisters{leaf1Eax, 0, 0, 0};
    return capture;
}

}  // namespace kv
