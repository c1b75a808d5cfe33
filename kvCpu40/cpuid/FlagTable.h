// Every CPUID flag the library names, made from the one list in FlagList.h: the Flag enum and
// a table row for each, with the flag's bit, the kernel's position, its name and where that
// name comes from, and the makers it applies to. Decoders and the capture ask for a flag by
// name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/InlineText.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv {

// A set of makers, one bit per Maker.
using Makers = uint32_t;

template <typename... M>
constexpr Makers Only(M... makers) {
    return ((Makers{1} << static_cast<unsigned>(makers)) | ...);
}

inline constexpr Makers kAnyMaker = ~Makers{0};
inline constexpr Makers kIntel = Only(Maker::Intel);
// Bits AMD defined in its own leaves or in bits Intel leaves reserved; Hygon builds on AMD's
// design.
inline constexpr Makers kAmd = Only(Maker::Amd, Maker::Hygon);
// 3DNow! at AMD's bit: also the WinChip 2 and the C3 of Centaur, Cyrix and NSC's Geode.
inline constexpr Makers k3dNow = Only(Maker::Amd, Maker::Hygon, Maker::Centaur, Maker::Cyrix, Maker::Nsc);
// The Centaur leaves (0xC0000000 range) of VIA and Zhaoxin processors.
inline constexpr Makers kCentaur = Only(Maker::Centaur, Maker::Zhaoxin);

// One bit of a leaf and sub-leaf.
struct CpuidBit {
    uint32_t leaf = 0;
    uint32_t subLeaf = 0;
    Register reg = Register::Eax;
    uint8_t bit = 0;
};

enum class Flag : uint16_t {
#define KV_FLAG(name, word, bit, leaf, subLeaf, reg, regBit, flag, source, makers) name,
#include "kvCpu40/cpuid/FlagList.h"
#undef KV_FLAG
};

// Where a flag's name comes from.
enum class NameSource : uint8_t {
    Shown,   // the kernel shows it in /proc/cpuinfo
    Define,  // the lower-case of the kernel's X86_FEATURE_ name; the kernel does not show it
    Own,     // the library's: the kernel neither shows the bit nor keeps it in its table
};

struct FlagRow {
    uint16_t kernelPosition = 0;  // the kernel's word * 32 + bit; words from 32 on are the library's
    CpuidBit where;
    InlineText<23> name;
    NameSource source = NameSource::Shown;
    Makers makers = 0;
};

template <size_t Size>
consteval FlagRow MakeFlagRow(unsigned word, unsigned bit, uint32_t leaf, uint32_t subLeaf, Register reg,
                              unsigned regBit, const char (&name)[Size], NameSource source, Makers makers) {
    FlagRow row;
    row.kernelPosition = static_cast<uint16_t>(word * 32 + bit);
    row.where = CpuidBit{leaf, subLeaf, reg, static_cast<uint8_t>(regBit)};
    row.name = name;
    row.source = source;
    row.makers = makers;
    return row;
}

// Every row, in the kernel's order; a Flag is its row's index.
inline constexpr FlagRow kFlagRows[] = {
#define KV_FLAG(name, word, bit, leaf, subLeaf, reg, regBit, flag, source, makers) \
    MakeFlagRow(word, bit, leaf, subLeaf, Register::reg, regBit, flag, NameSource::source, makers),
#include "kvCpu40/cpuid/FlagList.h"
#undef KV_FLAG
};

constexpr const FlagRow& RowOf(Flag flag) { return kFlagRows[static_cast<size_t>(flag)]; }

// The flag's bit in registers of its leaf, whoever made the processor.
constexpr bool BitIn(const TCpuidRegisters& registers, Flag flag) {
    const CpuidBit& where = RowOf(flag).where;
    return (RegisterOf(registers, where.reg) >> where.bit & 1u) != 0;
}

// Whether the processor enumerates a leaf and sub-leaf: a standard, extended or Centaur leaf
// up to the highest its range announces, and for leaf 7 a sub-leaf up to the highest that
// sub-leaf 0 announces. Registers of a leaf that is not enumerated mean nothing, whatever the
// capture holds for it.
bool Enumerated(const LeafTable& capture, const Identity& identity, uint32_t leaf, uint32_t subLeaf);

// A bit, false where its leaf is not enumerated.
bool IsSet(const LeafTable& capture, const Identity& identity, const CpuidBit& where);

// A flag: the processor's maker is one it applies to and its bit is set.
bool HasFlag(const LeafTable& capture, const Identity& identity, Flag flag);

}  // namespace kv
