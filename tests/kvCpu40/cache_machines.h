// Small simulated processors for the cache and Intel name tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/support/Machines.h"
#include "tests/support/VendorLeaf.h"

namespace kv::cachetest {

// Leaf 0 with the highest standard leaf and a 12-character vendor string, and the base
// leaf of the extended range (0: the range is missing).
inline void SetVendor(LeafTable& leaves, const char* vendor, uint32_t maxStandard, uint32_t maxExtended = 0) {
    leaves[0] = VendorLeaf(vendor);
    leaves[0].Eax = maxStandard;
    if (maxExtended != 0) leaves[0x80000000u] = {maxExtended, 0, 0, 0};
}

// Leaf 2 holding the repeat count 1 and up to 15 descriptor bytes, EAX first.
inline TCpuidRegisters DescriptorLeaf(std::initializer_list<uint8_t> descriptors) {
    uint32_t registers[4] = {1, 0, 0, 0};
    int position = 1;
    for (uint8_t d : descriptors) {
        registers[position / 4] |= static_cast<uint32_t>(d) << (8 * (position % 4));
        ++position;
    }
    return {registers[0], registers[1], registers[2], registers[3]};
}

// An Intel processor with leaf 1 and leaf 2 as given.
inline void SetIntel(LeafTable& leaves, uint32_t signature, uint32_t brandIndex, TCpuidRegisters leaf2,
                     uint32_t features = 0) {
    SetVendor(leaves, "GenuineIntel", 2);
    leaves[1] = {signature, brandIndex, 0, features};
    leaves[2] = leaf2;
}

}  // namespace kv::cachetest

#include <ostream>

#include "kvCpu40/Cache.h"

namespace kv::cachetest {

// What a caller can read of one cache.
struct CacheFacts {
    bool Available;
    uint32_t Size;
    uint32_t LineSize;
    std::string Associativity;
    uint32_t Code;
    friend bool operator==(const CacheFacts&, const CacheFacts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const CacheFacts& f) {
        return out << "{" << f.Available << ", " << f.Size << ", " << f.LineSize << ", " << f.Associativity << ", "
                   << f.Code << "}";
    }
};

inline CacheFacts Read(const Ref<ICacheInformation>& cache) {
    Ref<ICpuCacheAssociativity> associativity = cache->GetAssociativity();
    return {cache->GetAvailable()->GetValue(), cache->GetSize()->GetValue(), cache->GetLineSize()->GetValue(),
            associativity->AsString(), associativity->GetCode()->GetValue()};
}

inline const CacheFacts kNoCache{false, 0, 0, "None", 0};

// The six caches of one processor in the order instruction, data, unified, level 2,
// level 3, trace.
struct SixCaches {
    CacheFacts Instruction, Data, Unified, Level2, Level3, Trace;
    friend bool operator==(const SixCaches&, const SixCaches&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SixCaches& c) {
        return out << "I" << c.Instruction << " D" << c.Data << " U" << c.Unified << " L2" << c.Level2 << " L3"
                   << c.Level3 << " T" << c.Trace;
    }
};

inline SixCaches ReadAll(const Ref<IProcessorCache>& cache) {
    Ref<ICpuSegmentedCache> level1 = cache->GetLevel1();
    return {Read(level1->GetInstruction()), Read(level1->GetData()),  Read(level1->GetUnified()),
            Read(cache->GetLevel2()),       Read(cache->GetLevel3()), Read(cache->GetTrace())};
}

}  // namespace kv::cachetest
