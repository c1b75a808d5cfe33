#include "kvCpu40/modern/CacheHierarchy.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "kvCpu40/cpuid/CacheTables.h"
#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/modern/Topology.h"

namespace kv::modern {

namespace {

namespace leaf2 = fields::leaf2;
namespace leaf4 = fields::leaf4;
namespace leaf80000005 = fields::leaf80000005;
namespace leaf80000006 = fields::leaf80000006;

// Processors answering garbage cannot make the enumerations run away.
constexpr uint32_t kMaxCacheSubLeaves = 16;
constexpr uint32_t kMaxDescriptorRounds = 16;

constexpr uint32_t kLevel3UnitKiB = 512;  // of 0x80000006's level-3 size

// Descriptor 0x49 names a level-3 cache on family 15 model 6.
constexpr uint32_t kXeonMpFamily = 15;
constexpr uint32_t kXeonMpModel = 6;

// The VIA C3 of family 6, models 7 and 8, report the level-2 cache of 0x80000006 ECX in the
// layout of the level-1 caches of 0x80000005.
constexpr uint32_t kViaC3Family = 6;
constexpr uint32_t kViaC3FirstModel = 7;
constexpr uint32_t kViaC3LastModel = 8;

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
        const uint32_t type = leaf4::kCacheType.Of(r);
        if (type == 0) break;
        const uint32_t level = leaf4::kCacheLevel.Of(r);
        if (type > 3 || level == 0) continue;  // a reserved type, or no level: nothing to list
        const uint64_t ways = uint64_t{leaf4::kWaysLessOne.Of(r)} + 1;
        const uint64_t partitions = uint64_t{leaf4::kPartitionsLessOne.Of(r)} + 1;
        const uint64_t lineBytes = uint64_t{leaf4::kLineBytesLessOne.Of(r)} + 1;
        const uint64_t sets = uint64_t{leaf4::kSetsLessOne.Of(r)} + 1;
        FoundCache entry;
        entry.cache.level = level;
        entry.cache.type = TypeOfCode(type);
        entry.cache.sizeKiB = static_cast<uint32_t>(ways * partitions * lineBytes * sets / 1024);
        entry.cache.ways = leaf4::kFullyAssociative.Of(r) != 0 ? 0 : static_cast<uint32_t>(ways);
        entry.cache.lineBytes = static_cast<uint32_t>(lineBytes);
        entry.cache.sets = static_cast<uint32_t>(sets);
        entry.sharingIds = leaf4::kSharingIdsLessOne.Of(r) + 1;
        found.push_back(entry);
    }
    return found;
}

// The descriptor bytes of leaf 2: AL counts the executions that give them all (the capture keeps
// them as sub-leaves 0, 1, ...) and is no descriptor itself; a register with bit 31 set holds
// none.
std::vector<uint8_t> DescriptorBytes(const LeafTable& capture, const Identity& identity) {
    std::vector<uint8_t> bytes;
    if (identity.maxStandardLeaf < leaf2::kLeaf) return bytes;
    const uint32_t rounds = std::min(leaf2::kRounds.Of(ReadLeaf(capture, leaf2::kLeaf)), kMaxDescriptorRounds);
    for (uint32_t round = 0; round < rounds; ++round) {
        const TCpuidRegisters r = ReadLeaf(capture, leaf2::kLeaf, round);
        const uint32_t registers[] = {r.Eax, r.Ebx, r.Ecx, r.Edx};
        for (size_t i = 0; i < std::size(registers); ++i) {
            if (leaf2::kNoDescriptors.Of(registers[i]) != 0) continue;
            for (uint32_t b = i == 0 ? 1 : 0; b < 4; ++b)
                bytes.push_back(static_cast<uint8_t>(registers[i] >> (8 * b)));
        }
    }
    return bytes;
}

std::vector<FoundCache> FromDescriptors(const LeafTable& capture, const Identity& identity) {
    const Signature& signature = identity.signature;
    const bool xeonMp = signature.family == kXeonMpFamily && signature.model == kXeonMpModel;
    std::vector<FoundCache> found;
    for (uint8_t code : DescriptorBytes(capture, identity)) {
        const CacheDescriptor* row = code == kXeonMpDescriptor && xeonMp ? &kXeonMpLevel3 : FindCacheDescriptor(code);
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

// One cache of 0x80000005 ECX or EDX, or a register laid out alike.
std::optional<FoundCache> Level1Layout(uint32_t value, uint32_t level, CacheType type) {
    const uint32_t sizeKiB = leaf80000005::kSizeKiB.Of(value);
    const uint32_t waysField = leaf80000005::kWays.Of(value);
    if (sizeKiB == 0 || waysField == 0) return std::nullopt;
    FoundCache entry;
    entry.cache.level = level;
    entry.cache.type = type;
    entry.cache.sizeKiB = sizeKiB;
    entry.cache.ways = waysField == leaf80000005::kFullyAssociative ? 0 : waysField;
    entry.cache.lineBytes = leaf80000005::kLineBytes.Of(value);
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

// 0x80000005 ECX (level-1 data) and EDX (level-1 instruction); 0x80000006 ECX (level 2) and
// EDX (level 3).
std::vector<FoundCache> FromExtendedLeaves(const LeafTable& capture, const Identity& identity) {
    using namespace leaf80000006;
    std::vector<FoundCache> found;
    const uint32_t maxExtended = identity.maxExtendedLeaf;
    auto add = [&](const std::optional<FoundCache>& entry) {
        if (entry) found.push_back(*entry);
    };
    if (maxExtended >= leaf80000005::kLeaf) {
        const TCpuidRegisters l1 = ReadLeaf(capture, leaf80000005::kLeaf);
        add(Level1Layout(l1.Ecx, 1, CacheType::Data));
        add(Level1Layout(l1.Edx, 1, CacheType::Instruction));
    }
    if (maxExtended >= kLeaf) {
        const TCpuidRegisters l2 = ReadLeaf(capture, kLeaf);
        const Signature& signature = identity.signature;
        const bool viaC3 = identity.maker == Maker::Centaur && signature.family == kViaC3Family &&
                           signature.model >= kViaC3FirstModel && signature.model <= kViaC3LastModel;
        if (viaC3) {
            add(Level1Layout(l2.Ecx, 2, CacheType::Unified));
        } else {
            add(CodedLayout(2, kLevel2SizeKiB.Of(l2), kLevel2Associativity.Of(l2), kLevel2LineBytes.Of(l2)));
            add(CodedLayout(3, kLevel3SizeHalfMiB.Of(l2) * kLevel3UnitKiB, kLevel3Associativity.Of(l2),
                            kLevel3LineBytes.Of(l2)));
        }
    }
    return found;
}

// The caches of `more` whose level and type `found` lacks, added to it.
void AddMissing(std::vector<FoundCache>& found, const std::vector<FoundCache>& more) {
    const size_t known = found.size();
    for (const FoundCache& entry : more) {
        const auto same = [&](const FoundCache& other) {
            return other.cache.level == entry.cache.level && other.cache.type == entry.cache.type;
        };
        if (std::none_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(known), same))
            found.push_back(entry);
    }
}

// Leaf 4 (0x8000001D on AMD and Hygon) first. The older leaves fill in the levels it does not
// give: those of the processors without it, and those of a capture that holds only some of
// its sub-leaves. Leaf 4 knows no trace cache; leaf 2 (its descriptor 0xFF sends the reader to
// leaf 4) describes it.
std::vector<FoundCache> FindCaches(const LeafTable& capture, const Identity& identity) {
    const Maker maker = identity.maker;
    std::vector<FoundCache> found;
    if (maker == Maker::Intel || maker == Maker::Zhaoxin || maker == Maker::Centaur) {
        // VIA's Nano answers leaf 4 as Intel defines it (the earlier designs stop at leaf 1)
        if (identity.maxStandardLeaf >= leaf4::kLeaf) found = FromDeterministicLeaf(capture, leaf4::kLeaf);
        if (maker == Maker::Intel) AddMissing(found, FromDescriptors(capture, identity));
    } else if (maker == Maker::Amd || maker == Maker::Hygon) {
        if (HasFlag(capture, identity, Flag::TopologyExtensions) && identity.maxExtendedLeaf >= leaf4::kAmdLeaf)
            found = FromDeterministicLeaf(capture, leaf4::kAmdLeaf);
    }
    AddMissing(found, FromExtendedLeaves(capture, identity));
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

std::vector<CacheLevel> DecodeCaches(const LeafTable& capture, const Identity& identity) {
    const std::vector<FoundCache> found = FindCaches(capture, identity);
    const PackageLayout layout = DecodePackageLayout(capture, identity);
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

std::vector<uint32_t> DecodeCacheSharingIds(const LeafTable& capture, const Identity& identity) {
    const std::vector<FoundCache> found = FindCaches(capture, identity);
    std::vector<uint32_t> ids;
    ids.reserve(found.size());
    for (const FoundCache& entry : found) ids.push_back(entry.sharingIds);
    return ids;
}

bool HasLevel3Cache(const LeafTable& capture, const Identity& identity) {
    const std::vector<FoundCache> found = FindCaches(capture, identity);
    return std::any_of(found.begin(), found.end(), [](const FoundCache& entry) { return entry.cache.level == 3; });
}

}  // namespace kv::modern
