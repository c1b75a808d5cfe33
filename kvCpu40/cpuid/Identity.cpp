#include "kvCpu40/cpuid/Identity.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "kvCpu40/cpuid/Ranges.h"

namespace kv {

namespace {

constexpr uint32_t kExtendedFeatureLeaf = 0x80000001u;
constexpr uint32_t kTopologyExtensionsBit = 1u << 22;  // ECX

// The vendor strings of leaf 0 and their makers.
constexpr std::pair<std::string_view, Maker> kMakers[] = {
    {"GenuineIntel", Maker::Intel    },
    {"AuthenticAMD", Maker::Amd      },
    {"CyrixInstead", Maker::Cyrix    },
    {"CentaurHauls", Maker::Centaur  },
    {"NexGenDriven", Maker::NexGen   },
    {"UMC UMC UMC ", Maker::Umc      },
    {"RiseRiseRise", Maker::Rise     },
    {"GenuineTMx86", Maker::Transmeta},
    {"HygonGenuine", Maker::Hygon    },
    {"  Shanghai  ", Maker::Zhaoxin  },
    {"AMDisbetter!", Maker::Amd      },
    {"TransmetaCPU", Maker::Transmeta},
    {"Geode by NSC", Maker::Nsc      },
    {"SiS SiS SiS ", Maker::Sis      },
    {"VIA VIA VIA ", Maker::Centaur  },
    {"Vortex86 SoC", Maker::Vortex   },
};

}  // namespace

std::string VendorString(const LeafTable& capture) {
    const TCpuidRegisters leaf0 = ReadLeaf(capture, 0);
    char text[12];
    std::memcpy(text, &leaf0.Ebx, 4);
    std::memcpy(text + 4, &leaf0.Edx, 4);
    std::memcpy(text + 8, &leaf0.Ecx, 4);
    return std::string(text, sizeof text);
}

Maker MakerOf(const LeafTable& capture) {
    const std::string vendor = VendorString(capture);
    for (const auto& [text, maker] : kMakers)
        if (vendor == text) return maker;
    return Maker::Unknown;
}

Signature SignatureOf(const LeafTable& capture) {
    const uint32_t eax = ReadLeaf(capture, 1).Eax;
    const uint32_t baseFamily = (eax >> 8) & 0xF;
    const uint32_t baseModel = (eax >> 4) & 0xF;
    Signature signature;
    signature.family = baseFamily == 0xF ? baseFamily + ((eax >> 20) & 0xFF) : baseFamily;
    signature.model = baseFamily >= 6 ? baseModel | (((eax >> 16) & 0xF) << 4) : baseModel;
    signature.stepping = eax & 0xF;
    return signature;
}

bool IsHybrid(const LeafTable& capture) {
    constexpr uint32_t kHybridBit = 1u << 15;  // leaf 7 EDX
    return MakerOf(capture) == Maker::Intel && MaxStandardLeaf(capture) >= 7 &&
           (ReadLeaf(capture, 7).Edx & kHybridBit) != 0;
}

CoreKind CoreKindOf(const LeafTable& capture) {
    constexpr uint32_t kCoreTypeLeaf = 0x1A;  // EAX bits 24-31
    constexpr uint32_t kAtomCoreType = 0x20;
    constexpr uint32_t kCoreCoreType = 0x40;
    if (MaxStandardLeaf(capture) < kCoreTypeLeaf) return CoreKind::Unknown;
    switch (ReadLeaf(capture, kCoreTypeLeaf).Eax >> 24) {
        case kAtomCoreType: return CoreKind::Efficiency;
        case kCoreCoreType: return CoreKind::Performance;
        default: return CoreKind::Unknown;
    }
}

uint32_t MaxStandardLeaf(const LeafTable& capture) { return ReadLeaf(capture, 0).Eax; }

uint32_t MaxExtendedLeaf(const LeafTable& capture) {
    const uint32_t highest = ReadLeaf(capture, kExtendedBaseLeaf).Eax;
    return highest >= kExtendedBaseLeaf && highest <= kExtendedBaseLeaf + 0xFFFF ? highest : 0;
}

bool HasTopologyExtensions(const LeafTable& capture) {
    const Maker maker = MakerOf(capture);
    return (maker == Maker::Amd || maker == Maker::Hygon) && MaxExtendedLeaf(capture) >= kExtendedFeatureLeaf &&
           (ReadLeaf(capture, kExtendedFeatureLeaf).Ecx & kTopologyExtensionsBit) != 0;
}

}  // namespace kv
