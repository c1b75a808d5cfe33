#include "kvCpu40/modern/IsaLevel.h"

#include <algorithm>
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
    IsaLevel level;
    std::span<const Flag> adds;
    std::string_view state = {};  // the register state the operating system must enable
};
constexpr Level kLongModeLevels[] = {
    {IsaLevel::X86_64,    kX86_64, {}      },
    {IsaLevel::X86_64_V2, kV2,     {}      },
    {IsaLevel::X86_64_V3, kV3,     "avx"   },
    {IsaLevel::X86_64_V4, kV4,     "avx512"},
};
constexpr Level kClassicLevels[] = {
    {IsaLevel::I586, kI586},
    {IsaLevel::I686, kI686}
};

constexpr uint32_t kFirstPentiumFamily = 5;
constexpr uint32_t k386Family = 3;

// The last level of levels whose bits, and those of every level before it, are all set;
// Unknown when the first is not reached.
IsaLevel Highest(const LeafTable& capture, const Identity& identity, std::span<const Level> levels) {
    IsaLevel reached = IsaLevel::Unknown;
    for (const Level& level : levels) {
        const bool all = std::all_of(level.adds.begin(), level.adds.end(),
                                     [&](Flag flag) { return HasFlag(capture, identity, flag); });
        if (!all) break;
        reached = level.level;
    }
    return reached;
}

}  // namespace

IsaLevel DecodeIsaLevel(const LeafTable& capture, const Identity& identity) {
    if (capture.empty()) return IsaLevel::Unknown;
    const IsaLevel longMode = Highest(capture, identity, kLongModeLevels);
    if (longMode != IsaLevel::Unknown) return longMode;
    const uint32_t family = identity.signature.family;
    if (family == k386Family) return IsaLevel::I386;
    const IsaLevel classic =
        family >= kFirstPentiumFamily ? Highest(capture, identity, kClassicLevels) : IsaLevel::Unknown;
    return classic == IsaLevel::Unknown ? IsaLevel::I486 : classic;
}

IsaLevel IsaLevelEnabled(IsaLevel level, uint64_t xcr0) {
    // A level reached by the processor but beyond the operating system: the one before it.
    for (const Level& each : kLongModeLevels)
        if (!each.state.empty() && !Enables(xcr0, each.state) && level >= each.level)
            return static_cast<IsaLevel>(static_cast<uint8_t>(each.level) - 1);
    return level;
}

}  // namespace kv::modern
