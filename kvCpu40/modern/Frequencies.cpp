#include "kvCpu40/modern/Frequencies.h"

#include <cstring>

#include "kvCpu40/cpuid/Identity.h"

namespace kv::modern {

namespace {

constexpr uint32_t kTscLeaf = 0x15;        // EAX denominator, EBX numerator, ECX crystal Hz
constexpr uint32_t kFrequencyLeaf = 0x16;  // EAX base, EBX maximum, ECX bus, MHz in bits 0-15
constexpr uint32_t kHypervisorBase = 0x40000000;
constexpr uint32_t kHypervisorTscLeaf = 0x40000010;  // EAX: TSC kHz
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001;
constexpr uint32_t kAddressLeaf = 0x80000008;
constexpr uint32_t kHypervisorFlag = 1u << 31;  // leaf 1 ECX
constexpr uint32_t kPaeFlag = 1u << 6;          // leaf 1 EDX
constexpr uint32_t kPse36Flag = 1u << 17;       // leaf 1 EDX
constexpr uint32_t kLongModeFlag = 1u << 29;    // leaf 0x80000001 EDX

// The core crystal of Intel processors whose leaf 0x15 leaves ECX zero, as Intel's manual
// and the Linux kernel give them.
struct CrystalRow {
    uint32_t model;  // family 6
    uint32_t hertz;
};
constexpr CrystalRow kCrystals[] = {
    {0x4E, 24'000'000}, // Skylake
    {0x5E, 24'000'000},
    {0x8E, 24'000'000}, // Kaby Lake
    {0x9E, 24'000'000},
    {0x55, 25'000'000}, // Xeon Scalable
    {0x5F, 25'000'000}, // Denverton
    {0x5C, 19'200'000}, // Goldmont
    {0x7A, 19'200'000}, // Goldmont Plus
};

bool HasHypervisor(const LeafTable& capture) {
    return MaxStandardLeaf(capture) >= 1 && (ReadLeaf(capture, 1).Ecx & kHypervisorFlag) != 0;
}

uint32_t MegahertzOf(uint32_t reg) { return reg & 0xFFFF; }

uint32_t CrystalHertz(const LeafTable& capture, uint32_t leaf15Ecx) {
    if (leaf15Ecx != 0) return leaf15Ecx;
    const Signature signature = SignatureOf(capture);
    if (MakerOf(capture) != Maker::Intel || signature.family != 6) return 0;
    for (const CrystalRow& row : kCrystals)
        if (row.model == signature.model) return row.hertz;
    return 0;
}

uint64_t TscHertz(const LeafTable& capture, uint32_t baseMHz) {
    if (HasHypervisor(capture) && ReadLeaf(capture, kHypervisorBase).Eax >= kHypervisorTscLeaf) {
        const uint32_t kilohertz = ReadLeaf(capture, kHypervisorTscLeaf).Eax;
        if (kilohertz != 0) return uint64_t{kilohertz} * 1000;
    }
    if (MaxStandardLeaf(capture) < kTscLeaf) return 0;
    const TCpuidRegisters ratio = ReadLeaf(capture, kTscLeaf);
    if (ratio.Eax == 0 || ratio.Ebx == 0) return 0;
    const uint64_t crystal = CrystalHertz(capture, ratio.Ecx);
    if (crystal != 0) return crystal * ratio.Ebx / ratio.Eax;
    // The time-stamp counter runs at the base frequency.
    return uint64_t{baseMHz} * 1'000'000;
}

}  // namespace

Frequencies DecodeFrequencies(const LeafTable& capture) {
    Frequencies frequencies;
    if (MaxStandardLeaf(capture) >= kFrequencyLeaf) {
        const TCpuidRegisters leaf = ReadLeaf(capture, kFrequencyLeaf);
        frequencies.baseMHz = MegahertzOf(leaf.Eax);
        frequencies.maxMHz = MegahertzOf(leaf.Ebx);
        frequencies.busMHz = MegahertzOf(leaf.Ecx);
    }
    frequencies.tscHz = TscHertz(capture, frequencies.baseMHz);
    return frequencies;
}

// Without leaf 0x80000008: 36 physical bits with PAE or PSE-36, else 32, as Intel's manual
// and the Linux kernel have it, and 32 virtual bits for a processor without long mode. A long-mode processor
// always has the leaf; should it be missing, its virtual width is not known.
AddressBits DecodeAddressBits(const LeafTable& capture) {
    if (MaxExtendedLeaf(capture) >= kAddressLeaf) {
        const uint32_t eax = ReadLeaf(capture, kAddressLeaf).Eax;
        if ((eax & 0xFF) != 0) return {eax & 0xFF, (eax >> 8) & 0xFF};
    }
    if (MaxStandardLeaf(capture) < 1) return {};
    const uint32_t edx = ReadLeaf(capture, 1).Edx;
    AddressBits bits;
    bits.physical = (edx & (kPaeFlag | kPse36Flag)) != 0 ? 36 : 32;
    const bool longMode = MaxExtendedLeaf(capture) >= kExtendedFeatureLeaf &&
                          (ReadLeaf(capture, kExtendedFeatureLeaf).Edx & kLongModeFlag) != 0;
    bits.virtualBits = longMode ? 0 : 32;
    return bits;
}

std::string DecodeHypervisor(const LeafTable& capture) {
    if (!HasHypervisor(capture)) return {};
    const TCpuidRegisters leaf = ReadLeaf(capture, kHypervisorBase);
    char text[12];
    std::memcpy(text, &leaf.Ebx, 4);
    std::memcpy(text + 4, &leaf.Ecx, 4);
    std::memcpy(text + 8, &leaf.Edx, 4);
    std::string signature(text, sizeof text);
    while (!signature.empty() && signature.back() == '\0') signature.pop_back();
    for (char& c : signature)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return signature;
}

}  // namespace kv::modern
