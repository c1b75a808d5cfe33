/*
 * Turns the bytes a processor reports, cache sizes and cache kinds into the text the report and
 * the picture show. Each function stands alone and keeps no state.
 */
#include "common/MachineWords.h"

#include <cstdio>

namespace common {

std::string Display(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else if (b >= 0xA0) {
            // A byte 0xA0..0xFF becomes its two-byte UTF-8 form, e.g. 0xE9 gives 0xC3 0xA9. Bytes
            // 0x7F..0x9F and those below 0x20 fall to the \xNN escape.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        }
    }
    return out;
}

std::string KibText(uint32_t kib) {
    if (kib < 1024) return std::to_string(kib) + " KiB";
    // Rounds to hundredths of a MiB: 1280 KiB gives (128000 + 512) / 1024 = 125, so "1.25 MiB".
    const uint32_t hundredths = static_cast<uint32_t>((uint64_t{kib} * 100 + 512) / 1024);
    std::string text = std::to_string(hundredths / 100);
    if (const uint32_t rest = hundredths % 100; rest != 0) {
        // Drops a trailing zero (1536 KiB gives 150 hundredths, so "1.5") and pads a single
        // hundredth (".05").
        text += rest % 10 == 0 ? "." + std::to_string(rest / 10) : (rest < 10 ? ".0" : ".") + std::to_string(rest);
    }
    return text + " MiB";
}

std::string CacheName(uint32_t level, kv::CacheType type) {
    if (type == kv::CacheType::Trace) return "Trace";
    std::string name = "L" + std::to_string(level);
    if (type == kv::CacheType::Data) name += "d";
    if (type == kv::CacheType::Instruction) name += "i";
    return name;
}

}  // namespace common
