// Who made a captured processor and its family, model and stepping: what every decoder of
// this folder asks first.
#pragma once

#include <cstdint>
#include <string>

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

Maker MakerOf(const LeafTable& capture);
// The 12-character vendor string of leaf 0 (EBX, EDX, ECX).
std::string VendorString(const LeafTable& capture);

// Family and model as the vendors' manuals number them: the extended family is added when
// the base family is 15, the extended model is put in front of the model from family 6 on
// (the older families leave it zero).
struct Signature {
    uint32_t family = 0;
    uint32_t model = 0;
    uint32_t stepping = 0;
    friend bool operator==(const Signature&, const Signature&) = default;
};
Signature SignatureOf(const LeafTable& capture);

// Hybrid processors (Intel's, leaf 7 EDX bit 15) mix two core designs; leaf 0x1A tells
// which one executed the capture.
enum class CoreKind { Unknown, Performance, Efficiency };
bool IsHybrid(const LeafTable& capture);
CoreKind CoreKindOf(const LeafTable& capture);  // Unknown where leaf 0x1A does not tell

// The highest standard leaf, and the highest extended leaf (0 where the extended range is
// absent).
uint32_t MaxStandardLeaf(const LeafTable& capture);
uint32_t MaxExtendedLeaf(const LeafTable& capture);

// AMD's topology extensions (0x80000001 ECX bit 22, AMD and Hygon only): leaves 0x8000001D
// and 0x8000001E are valid.
bool HasTopologyExtensions(const LeafTable& capture);

}  // namespace kv
