// The register states an operating system enables in XCR0, named, and the processor's features
// whose state it keeps off: instructions whose registers the operating system does not save
// fault, whatever CPUID announces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvCpu40/cpuid/FlagTable.h"

namespace kv::modern {

struct RegisterState {
    std::string_view name;
    uint64_t components;  // the XCR0 bits the state's instructions need, all of them
    Flag feature;         // the feature whose registers they are
    // Whether the feature's instructions fault without the components: x87 and SSE work
    // whether or not XSAVE manages their registers.
    bool needsXsave;
};

inline constexpr RegisterState kRegisterStates[] = {
    {"x87",    1ull << 0,     Flag::Fpu,     false},
    {"sse",    1ull << 1,     Flag::Sse,     false},
    {"avx",    0b110ull,      Flag::Avx,     true }, // the XMM and the upper YMM halves
    {"mpx",    0b11000ull,    Flag::Mpx,     true }, // the bounds registers and their configuration
    {"avx512", 0b11100110ull, Flag::Avx512f, true }, // with the opmasks, ZMM0-15's upper halves, ZMM16-31
    {"pkru",   1ull << 9,     Flag::Pku,     true },
    {"amx",    0b11ull << 17, Flag::AmxTile, true }, // the tile configuration and the tiles
    {"apx",    1ull << 19,    Flag::ApxF,    true }, // the sixteen further general registers
};

// The names of the states every component of which xcr0 enables, in the table's order.
std::vector<std::string> EnabledStates(uint64_t xcr0);

// Whether xcr0 enables every component of the named state.
bool Enables(uint64_t xcr0, std::string_view state);

// The states of the processor's features that xcr0 keeps off, in the table's order.
std::vector<std::string> StatesKeptOff(const LeafTable& capture, const Identity& identity, uint64_t xcr0);

}  // namespace kv::modern
