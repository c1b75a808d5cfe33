// Who made a captured processor, its family, model and stepping and the highest leaf of each
// range: what every decoder of a capture asks first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kvCpu40/cpuid/LeafTable.h"

namespace kv {

// Makers of x86 processors, by the vendor string of leaf 0. Hygon and Zhaoxin build on AMD
// and Centaur designs and answer like them in most leaves.
enum class Maker {
    Unknown,
    Intel,
    Amd,
    Hygon,
    Centaur,
    Zhaoxin,
    Cyrix,
    NexGen,
    Umc,
    Rise,
    Transmeta,
    Sis,
    Nsc,
    Vortex
};

// The vendor strings of leaf 0 (EBX, EDX, ECX), each spelled here only. A maker may answer
// with more than one.
inline constexpr char kIntelVendor[] = "GenuineIntel";
inline constexpr char kAmdVendor[] = "AuthenticAMD";
inline constexpr char kEarlyAmdVendor[] = "AMDisbetter!";  // engineering samples of the K5
inline constexpr char kCyrixVendor[] = "CyrixInstead";
inline constexpr char kCentaurVendor[] = "CentaurHauls";
inline constexpr char kViaVendor[] = "VIA VIA VIA ";
inline constexpr char kNexGenVendor[] = "NexGenDriven";
inline constexpr char kUmcVendor[] = "UMC UMC UMC ";
inline constexpr char kRiseVendor[] = "RiseRiseRise";
inline constexpr char kTransmetaVendor[] = "GenuineTMx86";
inline constexpr char kEarlyTransmetaVendor[] = "TransmetaCPU";
inline constexpr char kHygonVendor[] = "HygonGenuine";
inline constexpr char kZhaoxinVendor[] = "  Shanghai  ";
inline constexpr char kNscVendor[] = "Geode by NSC";
inline constexpr char kSisVendor[] = "SiS SiS SiS ";
inline constexpr char kVortexVendor[] = "Vortex86 SoC";

// The maker of a 12-character vendor string, compared byte for byte; Unknown for any other.
Maker MakerOf(std::string_view vendor);

// Family and model as the vendors' manuals number them: the extended family is added when
// the base family is 15, the extended model is put in front of the model from family 6 on
// (the older families leave it zero).
struct Signature {
    uint32_t family = 0;
    uint32_t model = 0;
    uint32_t stepping = 0;
    friend bool operator==(const Signature&, const Signature&) = default;
};
Signature SignatureOf(uint32_t leaf1Eax);

// What every decoder of a capture asks first, decoded once per capture and handed to each.
struct Identity {
    Maker maker = Maker::Unknown;
    std::string vendor;  // the 12 characters of leaf 0, NUL bytes included
    Signature signature;
    uint32_t maxStandardLeaf = 0;  // EAX of leaf 0
    // The highest extended and Centaur leaves, 0 where the range is absent.
    uint32_t maxExtendedLeaf = 0;
    uint32_t maxCentaurLeaf = 0;
    // Hybrid processors (Intel's, leaf 7 EDX bit 15) mix two core designs.
    bool hybrid = false;
    friend bool operator==(const Identity&, const Identity&) = default;
};
Identity Identify(const LeafTable& capture);

// The design of the core that executed the capture, from leaf 0x1A (Intel) or 0x80000026
// (AMD, on packages that mix core designs); Unknown where the leaf does not tell.
enum class CoreKind { Unknown, Performance, Efficiency };
CoreKind CoreKindOf(const LeafTable& capture, const Identity& identity);

}  // namespace kv
