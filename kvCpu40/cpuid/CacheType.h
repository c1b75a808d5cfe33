// The kinds of cache a processor enumerates, and their names.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

enum class CacheType : uint8_t { Data, Instruction, Unified, Trace };

// "data", "instruction", "unified" or "trace".
constexpr std::string_view CacheTypeName(CacheType type) {
    switch (type) {
        case CacheType::Data: return "data";
        case CacheType::Instruction: return "instruction";
        case CacheType::Unified: return "unified";
        case CacheType::Trace: return "trace";
    }
    return "unified";
}

}  // namespace kv
