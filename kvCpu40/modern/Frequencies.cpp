#include "kvCpu40/modern/Frequencies.h"

#include <cctype>
#include <cstring>
#include <tuple>
#include <utility>

#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/FlagTable.h"

namespace kv::modern {

namespace {

namespace leaf15 = fields::leaf15;
namespace leaf16 = fields::leaf16;
namespace leaf40000000 = fields::leaf40000000;
namespace leaf80000002 = fields::leaf80000002;
namespace leaf80000008 = fields::leaf80000008;

// The core crystal of Intel processors whose leaf 0x15 leaves ECX zero, where Intel's manual
// gives one crystal for every part of the model. The Xeon Scalable model (0x55) is not here:
// its servers have a 25 MHz crystal and its workstations a 24 MHz one, so its crystal comes
// from leaf 0x16 as for any model not listed.
struct CrystalRow {
    uint32_t model;  // family 6
    uint32_t hertz;
};
constexpr CrystalRow kCrystals[] = {
    {0x4E, 24'000'000}, // Skylake
    {0x5E, 24'000'000},
    {0x8E, 24'000'000}, // Kaby Lake
    {0x9E, 24'000'000},
    {0x5F, 25'000'000}, // Denverton, which has no leaf 0x16
    {0x5C, 19'200'000}, // Goldmont
    {0x7A, 19'200'000}, // Goldmont Plus
};

uint32_t CrystalHertz(const Identity& identity, uint32_t reported) {
    if (reported != 0) return reported;
    const Signature& signature = identity.signature;
    if (identity.maker != Maker::Intel || signature.family != 6) return 0;
    for (const CrystalRow& row : kCrystals)
        if (row.model == signature.model) return row.hertz;
    return 0;
}

// The rate and its source.
std::pair<uint64_t, ClockSource> TscHertz(const LeafTable& capture, const Identity& identity, uint32_t baseMHz) {
    const uint32_t kilohertz = DecodeHypervisorTscKilohertz(capture, identity);
    if (kilohertz != 0) return {uint64_t{kilohertz} * 1000, ClockSource::HypervisorLeaf};
    if (identity.maxStandardLeaf < leaf15::kLeaf) return {0, ClockSource::None};
    const TCpuidRegisters ratio = ReadLeaf(capture, leaf15::kLeaf);
    const uint32_t denominator = leaf15::kDenominator.Of(ratio);
    const uint32_t numerator = leaf15::kNumerator.Of(ratio);
    if (denominator == 0 || numerator == 0) return {0, ClockSource::None};
    const uint64_t crystal = CrystalHertz(identity, leaf15::kCrystalHertz.Of(ratio));
    if (crystal != 0) return {crystal * numerator / denominator, ClockSource::Leaf15};
    // The crystal follows from leaf 0x16's base frequency and the ratio, as the Linux kernel
    // derives it (base x denominator / numerator): the time-stamp counter runs at the base
    // frequency. The kernel rounds that crystal to whole kilohertz first, which only shifts
    // the result by less than the ratio's kilohertz.
    if (baseMHz == 0) return {0, ClockSource::None};
    return {uint64_t{baseMHz} * 1'000'000, ClockSource::Leaf15};
}

// The processor's name from leaves 0x80000002 to 0x80000004, empty without them.
std::string NameOf(const LeafTable& capture, const Identity& identity) {
    if (identity.maxExtendedLeaf < leaf80000002::kLastLeaf) return {};
    std::string name;
    for (uint32_t leaf = leaf80000002::kFirstLeaf; leaf <= leaf80000002::kLastLeaf; ++leaf) {
        const TCpuidRegisters r = ReadLeaf(capture, leaf);
        for (const uint32_t word : {r.Eax, r.Ebx, r.Ecx, r.Edx})
            for (int byte = 0; byte < 4; ++byte) name += static_cast<char>((word >> (8 * byte)) & 0xFF);
    }
    return name.substr(0, name.find('\0'));
}

}  // namespace

uint32_t DecodeHypervisorTscKilohertz(const LeafTable& capture, const Identity& identity) {
    if (!HasFlag(capture, identity, Flag::Hypervisor) ||
        leaf40000000::kHighestLeaf.Of(ReadLeaf(capture, leaf40000000::kLeaf)) < leaf40000000::kTscLeaf)
        return 0;
    return leaf40000000::kTscKilohertz.Of(ReadLeaf(capture, leaf40000000::kTscLeaf));
}

Frequencies DecodeFrequencies(const LeafTable& capture, const Identity& identity) {
    Frequencies frequencies;
    if (identity.maxStandardLeaf >= leaf16::kLeaf) {
        const TCpuidRegisters leaf = ReadLeaf(capture, leaf16::kLeaf);
        const auto take = [](uint32_t mhz, uint32_t& figure, ClockSource& from) {
            figure = mhz;
            if (mhz != 0) from = ClockSource::Leaf16;
        };
        take(leaf16::kBaseMHz.Of(leaf), frequencies.baseMHz, frequencies.baseFrom);
        take(leaf16::kMaxMHz.Of(leaf), frequencies.maxMHz, frequencies.maxFrom);
        take(leaf16::kBusMHz.Of(leaf), frequencies.busMHz, frequencies.busFrom);
    }
    std::tie(frequencies.tscHz, frequencies.tscFrom) = TscHertz(capture, identity, frequencies.baseMHz);
    if (frequencies.baseMHz == 0) {
        frequencies.baseMHz = ClockOfName(NameOf(capture, identity));
        if (frequencies.baseMHz != 0) frequencies.baseFrom = ClockSource::Name;
    }
    return frequencies;
}

uint32_t ClockOfName(std::string_view name) {
    // The last number followed by "GHz" or "MHz", blanks allowed between.
    uint32_t found = 0;
    for (size_t at = name.find("Hz"); at != std::string_view::npos; at = name.find("Hz", at + 2)) {
        if (at == 0) continue;
        const char unit = name[at - 1];
        if (unit != 'G' && unit != 'M') continue;
        size_t end = at - 1;
        while (end > 0 && name[end - 1] == ' ') --end;
        size_t start = end;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(name[start - 1])) || name[start - 1] == '.'))
            --start;
        const std::string_view number = name.substr(start, end - start);
        // Whole units and up to three decimals, in integers: "3.40" GHz is 3400 MHz.
        const size_t dot = number.find('.');
        const std::string_view whole = number.substr(0, dot);
        const std::string_view decimals = dot == std::string_view::npos ? "" : number.substr(dot + 1);
        if (whole.empty() || whole.size() > 5 || decimals.size() > 3 || decimals.find('.') != std::string_view::npos)
            continue;
        uint32_t mhz = 0;
        for (char digit : whole) mhz = mhz * 10 + static_cast<uint32_t>(digit - '0');
        if (unit == 'G') {
            uint32_t thousandths = 0;
            for (size_t i = 0; i < 3; ++i)
                thousandths = thousandths * 10 + (i < decimals.size() ? static_cast<uint32_t>(decimals[i] - '0') : 0);
            mhz = mhz * 1000 + thousandths;
        }
        if (mhz != 0) found = mhz;
    }
    return found;
}

// Without leaf 0x80000008: 36 physical bits with PAE or PSE-36, else 32, as Intel's manual
// and the Linux kernel have it, and 32 virtual bits for a processor without long mode. A long-mode processor
// always has the leaf; should it be missing, its virtual width is not known.
AddressBits DecodeAddressBits(const LeafTable& capture, const Identity& identity) {
    if (identity.maxExtendedLeaf >= leaf80000008::kLeaf) {
        const TCpuidRegisters widths = ReadLeaf(capture, leaf80000008::kLeaf);
        const uint32_t physical = leaf80000008::kPhysicalBits.Of(widths);
        if (physical != 0) return {physical, leaf80000008::kVirtualBits.Of(widths)};
    }
    if (identity.maxStandardLeaf < 1) return {};
    AddressBits bits;
    const bool wide = HasFlag(capture, identity, Flag::Pae) || HasFlag(capture, identity, Flag::Pse36);
    bits.physical = wide ? 36 : 32;
    bits.virtualBits = HasFlag(capture, identity, Flag::LongMode) ? 0 : 32;
    return bits;
}

std::string DecodeHypervisor(const LeafTable& capture, const Identity& identity) {
    if (!HasFlag(capture, identity, Flag::Hypervisor)) return {};
    const TCpuidRegisters leaf = ReadLeaf(capture, leaf40000000::kLeaf);
    char text[12];
    std::memcpy(text, &leaf.Ebx, 4);
    std::memcpy(text + 4, &leaf.Ecx, 4);
    std::memcpy(text + 8, &leaf.Edx, 4);
    std::string signature(text, sizeof text);
    // The padding, NUL bytes or blanks ("bhyve bhyve "), is no part of the name.
    while (!signature.empty() && (signature.back() == '\0' || signature.back() == ' ')) signature.pop_back();
    for (char& c : signature)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return signature;
}

}  // namespace kv::modern
