#include "kvCpu40/modern/IsaLevel.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/CpuidBit.h"

namespace kv::modern {

namespace {

using enum Register;

constexpr CpuidBit kFpu{0x00000001, 0, Edx, 0};
constexpr CpuidBit kTsc{0x00000001, 0, Edx, 4};
constexpr CpuidBit kCx8{0x00000001, 0, Edx, 8};
constexpr CpuidBit kCmov{0x00000001, 0, Edx, 15};

// What each level adds to the one before. The x86-64 baseline also names SYSCALL, but Intel
// reports that bit only to a query made in 64-bit mode, and every processor with long mode
// has the instruction; OSFXSR is the operating system's switch, not the processor's.
constexpr CpuidBit kX86_64[] = {
    {0x80000001, 0, Edx, 29}, // LM
    kCmov,
    kCx8,
    kFpu,
    {0x00000001, 0, Edx, 24}, // FXSR
    {0x00000001, 0, Edx, 23}, // MMX
    {0x00000001, 0, Edx, 25}, // SSE
    {0x00000001, 0, Edx, 26}, // SSE2
};
constexpr CpuidBit kV2[] = {
    {0x00000001, 0, Ecx, 13}, // CMPXCHG16B
    {0x80000001, 0, Ecx, 0 }, // LAHF-SAHF
    {0x00000001, 0, Ecx, 23}, // POPCNT
    {0x00000001, 0, Ecx, 0 }, // SSE3
    {0x00000001, 0, Ecx, 19}, // SSE4_1
    {0x00000001, 0, Ecx, 20}, // SSE4_2
    {0x00000001, 0, Ecx, 9 }, // SSSE3
};
constexpr CpuidBit kV3[] = {
    {0x00000001, 0, Ecx, 28}, // AVX
    {0x00000007, 0, Ebx, 5 }, // AVX2
    {0x00000007, 0, Ebx, 3 }, // BMI1
    {0x00000007, 0, Ebx, 8 }, // BMI2
    {0x00000001, 0, Ecx, 29}, // F16C
    {0x00000001, 0, Ecx, 12}, // FMA
    {0x80000001, 0, Ecx, 5 }, // LZCNT
    {0x00000001, 0, Ecx, 22}, // MOVBE
    {0x00000001, 0, Ecx, 27}, // OSXSAVE
};
constexpr CpuidBit kV4[] = {
    {0x00000007, 0, Ebx, 16}, // AVX512F
    {0x00000007, 0, Ebx, 30}, // AVX512BW
    {0x00000007, 0, Ebx, 28}, // AVX512CD
    {0x00000007, 0, Ebx, 17}, // AVX512DQ
    {0x00000007, 0, Ebx, 31}, // AVX512VL
};

// Levels of 32-bit processors, past the i486 that any processor with CPUID reaches: the
// Pentium's RDTSC and CMPXCHG8B with an x87 unit, then the Pentium Pro's CMOV (and FCMOV,
// for which the x87 unit is already required).
constexpr CpuidBit kI586[] = {kFpu, kTsc, kCx8};
constexpr CpuidBit kI686[] = {kCmov};

struct Level {
    std::string_view name;
    std::span<const CpuidBit> adds;
};
constexpr Level kLongModeLevels[] = {
    {"x86-64",    kX86_64},
    {"x86-64-v2", kV2    },
    {"x86-64-v3", kV3    },
    {"x86-64-v4", kV4    },
};
constexpr Level kClassicLevels[] = {
    {"i586", kI586},
    {"i686", kI686}
};

constexpr uint32_t kFirstPentiumFamily = 5;
constexpr uint32_t k386Family = 3;

// The last level of levels whose bits, and those of every level before it, are all set;
// empty when the first is not reached.
std::string_view Highest(const LeafTable& capture, std::span<const Level> levels) {
    std::string_view reached;
    for (const Level& level : levels) {
        const bool all =
            std::all_of(level.adds.begin(), level.adds.end(), [&](const CpuidBit& bit) { return IsSet(capture, bit); });
        if (!all) break;
        reached = level.name;
    }
    return reached;
}

}  // namespace

std::string DecodeIsaLevel(const LeafTable& capture) {
    if (capture.empty()) return {};
    const std::string_view longMode = Highest(capture, kLongModeLevels);
    if (!longMode.empty()) return std::string(longMode);
    const uint32_t family = SignatureOf(capture).family;
    if (family == k386Family) return "i386";
    const std::string_view classic = family >= kFirstPentiumFamily ? Highest(capture, kClassicLevels) : "";
    return std::string(classic.empty() ? "i486" : classic);
}

}  // namespace kv::modern
