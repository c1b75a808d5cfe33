/*
 * Names register states by checking XCR0 against each kRegisterStates entry, in table order; a
 * state counts only if every one of its component bits is set.
 */
#include "kvCpu40/modern/OsState.h"

namespace kv::modern {

namespace {

bool All(uint64_t xcr0, const RegisterState& state) { return (xcr0 & state.components) == state.components; }

}  // namespace

std::vector<std::string> EnabledStates(uint64_t xcr0) {
    std::vector<std::string> names;
    for (const RegisterState& state : kRegisterStates)
        if (All(xcr0, state)) names.emplace_back(state.name);
    return names;
}

bool Enables(uint64_t xcr0, std::string_view name) {
    for (const RegisterState& state : kRegisterStates)
        if (state.name == name) return All(xcr0, state);
    return false;
}

// Skips x87 and SSE, which work without these bits; e.g. xcr0 0b011 on a processor announcing AVX
// masks avx's 0b110 to 0b010, so avx is listed.
std::vector<std::string> StatesKeptOff(const LeafTable& capture, const Identity& identity, uint64_t xcr0) {
    std::vector<std::string> names;
    for (const RegisterState& state : kRegisterStates)
        if (state.needsXsave && !All(xcr0, state) && HasFlag(capture, identity, state.feature))
            names.emplace_back(state.name);
    return names;
}

}  // namespace kv::modern
