/*
 * Decodes, once per capture, who made a processor, its signature and how far its CPUID ranges go,
 * and which core design ran the capture. Identify reads leaf 0 for the vendor string and highest
 * standard leaf, leaf 1 for the signature, and the extended and Centaur base leaves for their
 * highest leaves. It sets hybrid last, because HasFlag uses the maker and highest leaves already
 * filled in. CoreKindOf then takes that Identity and reads leaf 0x80000026 for AMD or leaf 0x1A
 * otherwise.
 */
#include "kvCpu40/cpuid/Identity.h"

#include <cstring>
#include <utility>

#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/cpuid/Ranges.h"

namespace kv {

namespace {

// The vendor strings of leaf 0 and their makers.
constexpr std::pair<std::string_view, Maker> kMakers[] = {
    {kIntelVendor,          Maker::Intel    },
    {kAmdVendor,            Maker::Amd      },
    {kCyrixVendor,          Maker::Cyrix    },
    {kCentaurVendor,        Maker::Centaur  },
    {kNexGenVendor,         Maker::NexGen   },
    {kUmcVendor,            Maker::Umc      },
    {kRiseVendor,           Maker::Rise     },
    {kTransmetaVendor,      Maker::Transmeta},
    {kHygonVendor,          Maker::Hygon    },
    {kZhaoxinVendor,        Maker::Zhaoxin  },
    {kEarlyAmdVendor,       Maker::Amd      },
    {kEarlyTransmetaVendor, Maker::Transmeta},
    {kNscVendor,            Maker::Nsc      },
    {kSisVendor,            Maker::Sis      },
    {kViaVendor,            Maker::Centaur  },
    {kVortexVendor,         Maker::Vortex   },
};

constexpr bool AllTwelveCharacters() {
    for (const auto& [text, maker] : kMakers)
        if (text.size() != 12) return false;
    return true;
}
// Every entry must be 12 characters, the length VendorOf always returns, or it could never match.
static_assert(AllTwelveCharacters());

std::string VendorOf(const TCpuidRegisters& leaf0) {
    // The vendor is EBX, EDX, ECX in that order, four bytes each in memory order, with no
    // terminator added, so NUL bytes are kept.
    char text[12];
    std::memcpy(text, &leaf0.Ebx, 4);
    std::memcpy(text + 4, &leaf0.Edx, 4);
    std::memcpy(text + 8, &leaf0.Ecx, 4);
    return std::string(text, sizeof text);
}

// The highest leaf of a range, 0 where the range is absent.
uint32_t HighestLeaf(const LeafTable& capture, uint32_t base) {
    // A processor without the range answers with other data, which RangeOf rejects unless it lies
    // within 0xFFFF above the base.
    const LeafRange range = RangeOf(base, ReadLeaf(capture, base).Eax);
    return range.valid ? range.highest : 0;
}

}  // namespace

Maker MakerOf(std::string_view vendor) {
    for (const auto& [text, maker] : kMakers)
        if (vendor == text) return maker;
    return Maker::Unknown;
}

Signature SignatureOf(uint32_t leaf1Eax) {
    using namespace fields::leaf1;
    const uint32_t baseFamily = kFamily.Of(leaf1Eax);
    const uint32_t baseModel = kModel.Of(leaf1Eax);
    Signature signature;
    // Base family 0xF with extended family 1 gives 16; base family 6 stays 6.
    signature.family = baseFamily == 0xF ? baseFamily + kExtendedFamily.Of(leaf1Eax) : baseFamily;
    // Family 6, model 0xE and extended model 9 give model 0x9E; family 5 ignores the extended
    // model.
    signature.model = baseFamily >= 6 ? baseModel | (kExtendedModel.Of(leaf1Eax) << 4) : baseModel;
    signature.stepping = kStepping.Of(leaf1Eax);
    return signature;
}

Identity Identify(const LeafTable& capture) {
    Identity identity;
    const TCpuidRegisters leaf0 = ReadLeaf(capture, kStandardBaseLeaf);
    identity.vendor = VendorOf(leaf0);
    identity.maker = MakerOf(identity.vendor);
    identity.signature = SignatureOf(ReadLeaf(capture, fields::leaf1::kLeaf).Eax);
    identity.maxStandardLeaf = leaf0.Eax;
    identity.maxExtendedLeaf = HighestLeaf(capture, kExtendedBaseLeaf);
    identity.maxCentaurLeaf = HighestLeaf(capture, kCentaurBaseLeaf);
    // HasFlag checks the maker and that leaf 7 is enumerated, so it must run after those fields
    // are set.
    identity.hybrid = HasFlag(capture, identity, Flag::Hybrid);
    return identity;
}

namespace {

// AMD's word, where 0x80000026 says the package mixes core designs.
CoreKind AmdCoreKindOf(const LeafTable& capture, const Identity& identity) {
    using namespace fields::leaf80000026;
    // An absent extended range leaves maxExtendedLeaf at 0, which fails this test.
    if (identity.maxExtendedLeaf < kLeaf) return CoreKind::Unknown;
    const TCpuidRegisters r = ReadLeaf(capture, kLeaf);
    // The core-type field is read only when the package reports heterogeneous cores.
    if (kHeterogeneousCores.Of(r) == 0) return CoreKind::Unknown;
    switch (kCoreType.Of(r)) {
        case kPerformanceCoreType: return CoreKind::Performance;
        case kEfficiencyCoreType: return CoreKind::Efficiency;
        default: return CoreKind::Unknown;
    }
}

}  // namespace

CoreKind CoreKindOf(const LeafTable& capture, const Identity& identity) {
    using namespace fields::leaf1A;
    // Hygon is a separate Maker, so it takes the leaf 0x1A path below.
    if (identity.maker == Maker::Amd) return AmdCoreKindOf(capture, identity);
    if (identity.maxStandardLeaf < kLeaf) return CoreKind::Unknown;
    switch (kCoreType.Of(ReadLeaf(capture, kLeaf))) {
        case kAtomCoreType: return CoreKind::Efficiency;
        case kCoreCoreType: return CoreKind::Performance;
        default: return CoreKind::Unknown;
    }
}

}  // namespace kv
