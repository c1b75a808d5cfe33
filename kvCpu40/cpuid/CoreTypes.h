// The designs of core a hybrid processor mixes, in the order they are listed, and their names.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

enum class CoreType : uint8_t {
    Performance,
    Efficiency,
    LowPowerEfficiency,  // efficiency cores outside the level-3 cache's reach
    None,                // a processor of one design, or one that does not tell
};

// "performance", "efficiency", "low-power efficiency", and "" for None.
constexpr std::string_view CoreTypeName(CoreType type) {
    switch (type) {
        case CoreType::Performance: return "performance";
        case CoreType::Efficiency: return "efficiency";
        case CoreType::LowPowerEfficiency: return "low-power efficiency";
        case CoreType::None: break;
    }
    return "";
}

}  // namespace kv
