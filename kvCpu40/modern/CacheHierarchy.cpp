#include "kvCpu40/modern/CacheHierarchy.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/modern/CacheDescriptorTable.h"
#include "kvCpu40/modern/Topology.h"

namespace kv::modern {

namespace {

constexpr uint32_t kDescriptorLeaf = 2;
constexpr uint32_t kLevel1Leaf = 0x80000005u;
constexpr uint32_t kLevel2Leaf = 0x80000006u;
constexpr uint32_t kAmdCacheLeaf = 0x8000001Du;

// Processors answering garbage cannot make the enumerations run away.
constexpr uint32_t kMaxCacheSubLeaves = 16;
constexpr uint32_t kMaxDescriptorRounds = 16;

constexpr uint32_t kDescriptorRegisterInvalid = 1u << 31;
constexpr uint32_t kFullyAssociativeBit = 1u << 9;  // leaf 4 and 0x8000001D EAX
constexpr uint32_t kLevel1FullyAssociative = 0xFF;  // the 8-bit ways of 0x80000005
constexpr uint32_t kLevel3UnitKiB = 512;            // 0x80000006 EDX[31:18]

// Descriptor 0x49 names a level-3 cache on family 15 model 6.
constexpr uint32_t kXeonMpFamily = 15;
constexpr uint32_t kXeonMpModel = 6;

// The VIA C3 of family 6, models 7 and 8, report the level-2 cache of 0x80000006 ECX in the
// layout of the level-1 caches of 0x80000005.
constexpr uint32_t kViaC3Family = 6;
constexpr uint32_t kViaC3FirstModel = 7;
constexpr uint32_t kViaC3LastModel = 8;

// The 4-bit associativity codes of 0x80000006 (AMD's manual); codes without ways of their own
// (7 reserved, 9 "see 0x8000001D") leave the cache undescribed, code 0 is a disabled cache.
struct AssociativityCode {
    uint32_t code;
    uint32_t ways;  // 0: fully associative
};
constexpr AssociativityCode kAssociativityCodes[] = {
    {0x1, 1  },
    {0x2, 2  },
    {0x3, 3  },
    {0x4, 4  },
    {0x5, 6  },
    {0x6, 8  },
    {0x8, 16 },
    {0xA, 32 },
    {0xB, 48 },
    {0xC, 64 },
    {0xD, 96 },
    {0xE, 128},
    {0xF, 0  },
};

std::optional<uint32_t> WaysOfCode(uint32_t code) {
    for (const AssociativityCode& row : kAssociativityCodes)
        if (row.code == code) return row.ways;
    return std::nullopt;
}

// A cache as one leaf describes it, with the number of APIC identifiers that share it where the
// leaf gives one.
struct FoundCache {
    CacheLevel cache;
    uint32_t sharingIds = 0;
};

CacheType TypeOfCode(uint32_t code) {
    switch (code) {
        case 1: return CacheType::Data;
        case 2: return CacheType::Instruction;
        default: return CacheType::Unified;
    }
}

uint32_t SetsOf(uint32_t sizeKiB, uint32_t ways, uint32_t lineBytes) {
    if (ways == 0) return 1;
    if (lineBytes == 0) return 0;
    return static_cast<uint32_t>(uint64_t{sizeKiB} * 1024 / (uint64_t{ways} * lineBytes));
}

// Leaf 4 and 0x8000001D: one sub-leaf per cache until the type is 0.
std::vector<FoundCache> FromDeterministicLeaf(const LeafTable& capture, uint32_t leaf) {
    std::vector<FoundCache> found;
    for (uint32_t subLeaf = 0; subLeaf < kMaxCacheSubLeaves; ++subLeaf) {
        const TCpuidRegisters r = ReadLeaf(capture, leaf, subLeaf);
        const uint32_t type = r.Eax & 0x1F;
        if (type == 0) break;
        const uint32_t level = (r.Eax >> 5) & 0x7;
        if (type > 3 || level == 0) continue;  // a reserved type, or no level: nothing to list
        const uint64_t ways = ((r.Ebx >> 22) & 0x3FF) + 1;
        const uint64_t partitions = ((r.Ebx >> 12) & 0x3FF) + 1;
        const uint64_t lineBytes = (r.Ebx & 0xFFF) + 1;
        const uint64_t sets = uint64_t{r.Ecx} + 1;
        FoundCache entry;
        entry.cache.level = level;
        entry.cache.type = TypeOfCode(type);
        entry.cache.sizeKiB = static_cast<uint32_t>(ways * partitions * lineBytes * sets / 1024);
        entry.cache.ways = (r.Eax & kFullyAssociativeBit) != 0 ? 0 : static_cast<uint32_t>(ways);
        entry.cache.lineBytes = static_cast<uint32_t>(lineBytes);
        entry.cache.sets = static_cast<uint32_t>(sets);
        entry.sharingIds = ((r.Eax >> 14) & 0xFFF) + 1;
        found.push_back(entry);
    }
    return found;
}

// The descriptor bytes of leaf 2: AL counts the executions that give them all (the capture keeps
// them as sub-leaves 0, 1, ...) and is no descriptor itself; a register with bit 31 set holds
// none.
std::vector<uint8_t> DescriptorBytes(const LeafTable& capture) {
    std::vector<uint8_t> bytes;
    if (MaxStandardLeaf(capture) < kDescriptorLeaf) return bytes;
    const uint32_t rounds = std::min(ReadLeaf(capture, kDescriptorLeaf).Eax & 0xFF, kMaxDescriptorRounds);
    for (uint32_t round = 0; round < rounds; ++round) {
        const TCpuidRegisters r = ReadLeaf(capture, kDescriptorLeaf, round);
        const uint32_t registers[] = {r.Eax, r.Ebx, r.Ecx, r.Edx};
        for (size_t i = 0; i < std::size(registers); ++i) {
            if ((registers[i] & kDescriptorRegisterInvalid) != 0) continue;
            for (uint32_t b = i == 0 ? 1 : 0; b < 4; ++b)
                bytes.push_back(static_cast<uint8_t>(registers[i] >> (8 * b)));
        }
    }
    return bytes;
}

std::vector<FoundCache> FromDescriptors(const LeafTable& capture) {
    const Signature signature = SignatureOf(capture);
    const bool xeonMp = signature.family == kXeonMpFamily && signature.model == kXeonMpModel;
    std::vector<FoundCache> found;
    for (uint8_t code : DescriptorBytes(capture)) {
        const CacheDescriptor* row =
            code == kXeonMpDescriptor && xeonMp ? &XeonMpLevel3Descriptor() : FindCacheDescriptor(code);
        if (row == nullptr) continue;
        FoundCache entry;
        entry.cache.level = row->level;
        entry.cache.type = row->type;
        entry.cache.sizeKiB = row->sizeKiB;
        entry.cache.ways = row->ways;
        entry.cache.lineBytes = row->lineBytes;
        entry.cache.sets = row->type == CacheType::Trace ? 0 : SetsOf(row->sizeKiB, row->ways, row->lineBytes);
        const bool repeated = std::any_of(found.begin(), found.end(), [&](const FoundCache& other) {
            return other.cache.level == entry.cache.level && other.cache.type == entry.cache.type;
        });
        if (!repeated) found.push_back(entry);
    }
    return found;
}

// One cache of 0x80000005 ECX or EDX: size in KiB (bits 24-31), ways (16-23, 0xFF fully
// associative), line size (0-7).
std::optional<FoundCache> Level1Layout(uint32_t value, uint32_t level, CacheType type) {
    const uint32_t sizeKiB = value >> 24;
    const uint32_t waysField = (value >> 16) & 0xFF;
    if (sizeKiB == 0 || waysField == 0) return std::nullopt;
    FoundCache entry;
    entry.cache.level = level;
    entry.cache.type = type;
    entry.cache.sizeKiB = sizeKiB;
    entry.cache.ways = waysField == kLevel1FullyAssociative ? 0 : waysField;
    entry.cache.lineBytes = value & 0xFF;
    entry.cache.sets = SetsOf(sizeKiB, entry.cache.ways, entry.cache.lineBytes);
    return entry;
}

// A cache of 0x80000006 with its associativity code; nothing for a disabled cache.
std::optional<FoundCache> CodedLayout(uint32_t level, uint32_t sizeKiB, uint32_t code, uint32_t lineBytes) {
    const std::optional<uint32_t> ways = WaysOfCode(code);
    if (sizeKiB == 0 || !ways) return std::nullopt;
    FoundCache entry;
    entry.cache.level = level;
    entry.cache.type = CacheType::Unified;
    entry.cache.sizeKiB = sizeKiB;
    entry.cache.ways = *ways;
    entry.cache.lineBytes = lineBytes;
    entry.cache.sets = SetsOf(sizeKiB, *ways, lineBytes);
    return entry;
}

// 0x80000005 ECX (level-1 data) and EDX (level-1 instruction); 0x80000006 ECX (level 2: KiB in
// bits 16-31, code in 12-15, line size in 0-7) and EDX (level 3: 512 KiB units in bits 18-31).
std::vector<FoundCache> FromExtendedLeaves(const LeafTable& capture, Maker maker) {
    std::vector<FoundCache> found;
    const uint32_t maxExtended = MaxExtendedLeaf(capture);
    auto add = [&](const std::optional<FoundCache>& entry) {
        if (entry) found.push_back(*entry);
    };
    if (maxExtended >= kLevel1Leaf) {
        const TCpuidRegisters l1 = ReadLeaf(capture, kLevel1Leaf);
        add(Level1Layout(l1.Ecx, 1, CacheType::Data));
        add(Level1Layout(l1.Edx, 1, CacheType::Instruction));
    }
    if (maxExtended >= kLevel2Leaf) {
        const TCpuidRegisters l2 = ReadLeaf(capture, kLevel2Leaf);
        const Signature signature = SignatureOf(capture);
        const bool viaC3 = maker == Maker::Centaur && signature.family == kViaC3Family &&
                           signature.model >= kViaC3FirstModel && signature.model <= kViaC3LastModel;
        if (viaC3) {
            add(Level1Layout(l2.Ecx, 2, CacheType::Unified));
        } else {
            add(CodedLayout(2, l2.Ecx >> 16, (l2.Ecx >> 12) & 0xF, l2.Ecx & 0xFF));
            add(CodedLayout(3, (l2.Edx >> 18) * kLevel3UnitKiB, (l2.Edx >> 12) & 0xF, l2.Edx & 0xFF));
        }
    }
    return found;
}

std::vector<FoundCache> FindCaches(const LeafTable& capture) {
    const Maker maker = MakerOf(capture);
    std::vector<FoundCache> found;
    if (maker == Maker::Intel || maker == Maker::Zhaoxin) {
        if (MaxStandardLeaf(capture) >= kDeterministicCacheLeaf)
            found = FromDeterministicLeaf(capture, kDeterministicCacheLeaf);
        if (maker == Maker::Intel) {
            // Leaf 4 knows no trace cache; leaf 2 (its descriptor 0xFF sends the reader to leaf
            // 4) describes everything on the processors without leaf 4.
            std::vector<FoundCache> described = FromDescriptors(capture);
            if (!found.empty())
                std::erase_if(described, [](const FoundCache& entry) { return entry.cache.type != CacheType::Trace; });
            found.insert(found.end(), described.begin(), described.end());
        }
    } else if (maker == Maker::Amd || maker == Maker::Hygon) {
        if (HasTopologyExtensions(capture) && MaxExtendedLeaf(capture) >= kAmdCacheLeaf)
            found = FromDeterministicLeaf(capture, kAmdCacheLeaf);
    }
    if (found.empty()) found = FromExtendedLeaves(capture, maker);
    std::stable_sort(found.begin(), found.end(), [](const FoundCache& a, const FoundCache& b) {
        return a.cache.level != b.cache.level ? a.cache.level < b.cache.level : a.cache.type < b.cache.type;
    });
    return found;
}

// The logical processors behind sharingIds APIC identifiers. The identifiers of a package are
// not all taken: each core owns 2^smtShift of them whatever its threads, so the count goes by
// cores. On hybrid processors the cores of the other type lie in the same range, so only caches
// of one core or of the whole package are counted there.
uint32_t SharingProcessors(uint32_t sharingIds, const PackageLayout& layout) {
    if (sharingIds == 0) return 0;
    if (layout.threadsPerCore == 0) return sharingIds;
    const uint32_t idsPerCore = 1u << std::min(layout.smtShift, 31u);
    if (sharingIds <= idsPerCore) return std::min(sharingIds, layout.threadsPerCore);
    uint32_t shared = sharingIds / idsPerCore * layout.threadsPerCore;
    if (layout.logicalPerPackage != 0 && shared >= layout.logicalPerPackage) return layout.logicalPerPackage;
    return layout.hybrid ? 0 : shared;
}

}  // namespace

std::vector<CacheLevel> DecodeCaches(const LeafTable& capture) {
    const std::vector<FoundCache> found = FindCaches(capture);
    const PackageLayout layout = DecodePackageLayout(capture);
    std::vector<CacheLevel> caches;
    caches.reserve(found.size());
    for (const FoundCache& entry : found) {
        CacheLevel cache = entry.cache;
        cache.sharedBy = SharingProcessors(entry.sharingIds, layout);
        const uint32_t logical = layout.logicalPerPackage;
        if (cache.sharedBy != 0 && logical != 0 && (!layout.hybrid || cache.sharedBy >= logical))
            cache.instancesPerPackage = std::max(1u, (logical + cache.sharedBy - 1) / cache.sharedBy);
        caches.push_back(cache);
    }
    return caches;
}

bool HasLevel3Cache(const LeafTable& capture) {
    const std::vector<FoundCache> found = FindCaches(capture);
    return std::any_of(found.begin(), found.end(), [](const FoundCache& entry) { return entry.cache.level == 3; });
}

}  // namespace kv::modern
