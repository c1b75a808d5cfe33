#include "kvCpu40/modern/Flags.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/modern/Frequencies.h"

namespace kv::modern {

namespace {

using enum Flag;

// What a derived flag's rule reads.
struct Facts {
    const LeafTable& capture;
    const Identity& identity;

    bool Has(Flag flag) const { return HasFlag(capture, identity, flag); }
    bool Is(Makers makers) const { return (Only(identity.maker) & makers) != 0; }
    bool Enumerates(uint32_t leaf) const { return Enumerated(capture, identity, leaf, 0); }
    uint32_t Family() const { return identity.signature.family; }
    uint32_t Model() const { return identity.signature.model; }
};

inline constexpr Makers kIntelLike = Only(Maker::Intel, Maker::Centaur, Maker::Zhaoxin);

// The constant rate the kernel grants by family and model without the invariant TSC bit.
bool ConstantRateByModel(const Facts& f) {
    switch (f.identity.maker) {
        case Maker::Intel: return (f.Family() == 6 && f.Model() >= 0x0E) || (f.Family() == 0xF && f.Model() >= 3);
        case Maker::Centaur: return (f.Family() == 6 && f.Model() >= 0x0F) || f.Family() >= 7;
        case Maker::Zhaoxin: return f.Family() >= 6;
        default: return false;
    }
}

// Version 1 or later with two counters or more.
bool ArchitecturalPerfmon(const Facts& f) {
    if (!f.Is(kIntelLike) || !f.Enumerates(fields::leafA::kLeaf)) return false;
    const TCpuidRegisters leaf = ReadLeaf(f.capture, fields::leafA::kLeaf);
    return fields::leafA::kVersion.Of(leaf) != 0 && fields::leafA::kCounters.Of(leaf) > 1;
}

// Leaf 0x1F, else 0xB, with a first level that counts processors; AMD's only with the
// topology extensions.
bool ExtendedTopology(const Facts& f) {
    using namespace fields::leafB;
    if (f.Is(kAmd) && !f.Has(TopologyExtensions)) return false;
    for (const uint32_t leaf : {kV2Leaf, kLeaf}) {
        if (!f.Enumerates(leaf)) continue;
        const TCpuidRegisters first = ReadLeaf(f.capture, leaf);
        if (kCount.Of(first) != 0 && kLevelType.Of(first) != 0) return true;
    }
    return false;
}

// Intel's crystal ratio with the crystal's rate (Denverton leaves out its crystal, which the
// kernel knows), a hypervisor that states the TSC's rate, or KVM's paravirtual clock, from
// which the kernel takes the rate.
bool TscRateKnown(const Facts& f) {
    constexpr uint32_t kDenvertonModel = 0x5F;
    if (f.Is(kIntel) && f.Enumerates(fields::leaf15::kLeaf)) {
        using namespace fields::leaf15;
        const TCpuidRegisters leaf = ReadLeaf(f.capture, kLeaf);
        const bool crystal = kCrystalHertz.Of(leaf) >= 1000 || (f.Family() == 6 && f.Model() == kDenvertonModel);
        if (kDenominator.Of(leaf) != 0 && kNumerator.Of(leaf) != 0 && crystal) return true;
    }
    if (DecodeHypervisorTscKilohertz(f.capture, f.identity) != 0) return true;
    using namespace fields::leaf40000000;
    if (DecodeHypervisor(f.capture, f.identity) != kKvmSignature ||
        kHighestLeaf.Of(ReadLeaf(f.capture, kLeaf)) < kKvmFeaturesLeaf)
        return false;
    const TCpuidRegisters features = ReadLeaf(f.capture, kKvmFeaturesLeaf);
    return kKvmClock.Of(features) != 0 || kKvmClockNew.Of(features) != 0;
}

// More than one node in the package, as leaf 0x8000001E counts them.
bool SeveralNodes(const Facts& f) {
    using namespace fields::leaf8000001E;
    return f.Is(kAmd) && f.Has(TopologyExtensions) && f.identity.maxExtendedLeaf >= kLeaf &&
           kNodesPerPackageLessOne.Of(ReadLeaf(f.capture, kLeaf)) != 0;
}

// The speculation controls: Intel's bits and AMD's, and on AMD's families 0x15 to 0x17
// without either SSBD bit the load-store configuration register.
bool Ssbd(const Facts& f) {
    return f.Has(SpecCtrlSsbd) || f.Has(VirtSsbd) || f.Has(AmdSsbd) ||
           (f.Is(kAmd) && f.Family() >= 0x15 && f.Family() <= 0x17);
}

// Shadow stacks for user mode: XSAVES saves their state.
bool UserShadowStacks(const Facts& f) {
    return f.Has(Shstk) && f.Has(Xsaves) &&
           fields::leafD::kCetUserState.Of(ReadLeaf(f.capture, fields::leafD::kLeaf, 1)) != 0;
}

struct DerivedFlag {
    uint16_t kernelPosition;  // word * 32 + bit, as in the flag table
    std::string_view name;
    bool (*present)(const Facts&);
};

constexpr uint16_t At(unsigned word, unsigned bit) { return static_cast<uint16_t>(word * 32 + bit); }

// The flags the kernel sets from what CPUID tells, beyond the bits it reads one by one, in its
// order. A name that is also a bit's comes once.
constexpr DerivedFlag kDerivedFlags[] = {
    {At(3,  8),  "constant_tsc",   [](const Facts& f) { return ConstantRateByModel(f); }                             },
    {At(3,  11), "arch_perfmon",   [](const Facts& f) { return ArchitecturalPerfmon(f); }                            },
    {At(3,  22), "xtopology",      [](const Facts& f) { return ExtendedTopology(f); }                                },
    {At(3,  24), "nonstop_tsc",    [](const Facts& f) { return f.Has(InvariantTsc); }                                },
    {At(3,  25), "cpuid",          [](const Facts& f) { return !f.capture.empty(); }                                 },
    {At(3,  26), "extd_apicid",    [](const Facts& f) { return f.Is(kAmd) && f.Family() >= 0x10; }                   },
    {At(3,  27), "amd_dcm",        [](const Facts& f) { return SeveralNodes(f); }                                    },
    {At(3,  31), "tsc_known_freq", [](const Facts& f) { return TscRateKnown(f); }                                    },
    {At(6,  8),  "3dnowprefetch",
     [](const Facts& f) { return f.identity.maker == Maker::Amd && (f.Has(ThreeDNow) || f.Has(LongMode)); }          },
    {At(7,  17), "ssbd",           [](const Facts& f) { return Ssbd(f); }                                            },
    {At(7,  25), "ibrs",           [](const Facts& f) { return f.Has(SpecCtrl) || f.Has(AmdIbrs); }                  },
    {At(7,  26), "ibpb",           [](const Facts& f) { return f.Has(SpecCtrl) || f.Has(AmdIbpb); }                  },
    {At(7,  27), "stibp",          [](const Facts& f) { return f.Has(IntelStibp) || f.Has(AmdStibp); }               },
    {At(8,  15), "vmmcall",        [](const Facts& f) { return f.Is(kAmd); }                                         },
    {At(11, 23), "user_shstk",     [](const Facts& f) { return UserShadowStacks(f); }                                },
    {At(14, 2),  "arat",           [](const Facts& f) { return f.identity.maker == Maker::Amd && f.Family() > 0x11; }},
};

constexpr bool DerivedInKernelOrder() {
    for (size_t i = 1; i < std::size(kDerivedFlags); ++i)
        if (kDerivedFlags[i - 1].kernelPosition >= kDerivedFlags[i].kernelPosition) return false;
    return true;
}
static_assert(DerivedInKernelOrder(), "derived flags out of the kernel's order");

}  // namespace

std::vector<std::string> DecodeFlags(const LeafTable& capture, const Identity& identity) {
    if (capture.empty()) return {};
    const Facts facts{capture, identity};
    const Makers maker = Only(identity.maker);
    // Both lists are in the kernel's order: merged, with a name both give once.
    std::array<std::pair<uint16_t, std::string_view>, std::size(kFlagRows) + std::size(kDerivedFlags)> present{};
    std::size_t count = 0;
    for (const FlagRow& row : kFlagRows)
        if ((row.makers & maker) != 0 && IsSet(capture, identity, row.where))
            present[count++] = {row.kernelPosition, row.name.View()};
    const std::size_t bits = count;
    for (const DerivedFlag& derived : kDerivedFlags)
        if (derived.present(facts)) present[count++] = {derived.kernelPosition, derived.name};
    std::inplace_merge(present.begin(), present.begin() + static_cast<std::ptrdiff_t>(bits),
                       present.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<std::string> flags;
    flags.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (flags.empty() || flags.back() != present[i].second) flags.emplace_back(present[i].second);
    return flags;
}

bool KernelShows(std::string_view flag) {
    for (const FlagRow& row : kFlagRows)
        if (row.name.View() == flag) return row.source == NameSource::Shown;
    return std::any_of(std::begin(kDerivedFlags), std::end(kDerivedFlags),
                       [&](const DerivedFlag& derived) { return derived.name == flag; });
}

uint32_t DecodeAvx10Version(const LeafTable& capture, const Identity& identity) {
    if (!HasFlag(capture, identity, Avx10) || !Enumerated(capture, identity, fields::leaf24::kLeaf, 0)) return 0;
    return fields::leaf24::kAvx10Version.Of(ReadLeaf(capture, fields::leaf24::kLeaf));
}

}  // namespace kv::modern
