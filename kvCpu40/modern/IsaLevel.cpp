#include "kvCpu40/modern/IsaLevel.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/modern/OsState.h"

namespace kv::modern {

namespace {

using enum Flag;

// What each level adds to the one before. The x86-64 baseline also names SYSCALL, but Intel
// reports that bit only to a query made in 64-bit mode, and every processor with long mode
// has the instruction; OSFXSR is the operating system's switch, not the processor's. Abm is
// LZCNT.
constexpr Flag kX86_64[] = {LongMode, Cmov, Cx8, Fpu, Fxsr, Mmx, Sse, Sse2};
constexpr Flag kV2[] = {Cx16, LahfLm, Popcnt, Sse3, Sse41, Sse42, Ssse3};
constexpr Flag kV3[] = {Avx, Avx2, Bmi1, Bmi2, F16c, Fma, Abm, Movbe, Osxsave};
constexpr Flag kV4[] = {Avx512f, Avx512bw, Avx512cd, Avx512dq, Avx512vl};

// Levels of 32-bit processors, past the i486 that any processor with CPUID reaches: the
// Pentium's RDTSC and CMPXCHG8B with an x87 unit, then the Pentium Pro's CMOV (and FCMOV,
// for which the x87 unit is already required).
constexpr Flag kI586[] = {Fpu, Tsc, Cx8};
constexpr Flag kI686[] = {Cmov};

struct Level {
    std::string_view name;
    std::span<const Flag> adds;
    std::string_view state = {};  // the register state the operating system must enable
};
constexpr Level kLongModeLevels[] = {
    {"x86-64",    kX86_64, {}      },
    {"x86-64-v2", kV2,     {}      },
    {"x86-64-v3", kV3,     "avx"   },
    {"x86-64-v4", kV4,     "avx512"},
};
constexpr Level kClassicLevels[] = {
    {"i586", kI586},
    {"i686", kI686}
};

constexpr uint32_t kFirstPentiumFamily = 5;
constexpr uint32_t k386Family = 3;

// The last level of levels whose bits, and those of every level before it, are all set;
// empty when the first is not reached.
std::string_view Highest(const LeafTable& capture, const Identity& identity, std::span<const Level> levels) {
    std::string_view reached;
    for (const Level& level : levels) {
        const bool all = std::all_of(level.adds.begin(), level.adds.end(),
                                     [&](Flag flag) { return HasFlag(capture, identity, flag); });
        if (!all) break;
        reached = level.name;
    }
    return reached;
}

}  // namespace

std::string DecodeIsaLevel(const LeafTable& capture, const Identity& identity) {
    if (capture.empty()) return {};
    const std::string_view longMode = Highest(capture, identity, kLongModeLevels);
    if (!longMode.empty()) return std::string(longMode);
    const uint32_t family = identity.signature.family;
    if (family == k386Family) return "i386";
    const std::string_view classic = family >= kFirstPentiumFamily ? Highest(capture, identity, kClassicLevels) : "";
    return std::string(classic.empty() ? "i486" : classic);
}

std::string IsaLevelEnabled(const std::string& level, uint64_t xcr0) {
    std::string_view enabled = level;
    for (size_t i = 0; i < std::size(kLongModeLevels); ++i) {
        const Level& each = kLongModeLevels[i];
        if (!each.state.empty() && !Enables(xcr0, each.state)) {
            // Reached by the processor but beyond the operating system: the level before.
            const bool beyond = std::any_of(std::begin(kLongModeLevels) + static_cast<std::ptrdiff_t>(i),
                                            std::end(kLongModeLevels), [&](const Level& l) { return l.name == level; });
            if (beyond) enabled = kLongModeLevels[i - 1].name;
            break;
        }
    }
    return std::string(enabled);
}

}  // namespace kv::modern
