// The instruction-set levels a processor can reach, from the lowest, and their names: the
// x86-64 psABI levels, and below them the classic 32-bit ones.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

enum class IsaLevel : uint8_t {
    Unknown,  // nothing captured
    I386,
    I486,
    I586,
    I686,
    X86_64,
    X86_64_V2,
    X86_64_V3,
    X86_64_V4,
};

// "i386" to "i686", "x86-64" to "x86-64-v4", and "" for Unknown.
constexpr std::string_view IsaLevelName(IsaLevel level) {
    switch (level) {
        case IsaLevel::Unknown: break;
        case IsaLevel::I386: return "i386";
        case IsaLevel::I486: return "i486";
        case IsaLevel::I586: return "i586";
        case IsaLevel::I686: return "i686";
        case IsaLevel::X86_64: return "x86-64";
        case IsaLevel::X86_64_V2: return "x86-64-v2";
        case IsaLevel::X86_64_V3: return "x86-64-v3";
        case IsaLevel::X86_64_V4: return "x86-64-v4";
    }
    return "";
}

}  // namespace kv
