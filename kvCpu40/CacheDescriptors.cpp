#include "kvCpu40/CacheDescriptors.h"

#include <algorithm>
#include <array>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/Vendor.h"
#include "kvCpu40/cpuid/CacheTables.h"

namespace kv {

// Indexed by TCpuAssociativity; the codes of leaf 0x80000006 by their ways (0: fully
// associative), and code 0 for no cache.
constexpr TAssociativityInfo kAssociativityTable[] = {
    {0,              "None"  },
    {CodeOfWays(1),  "Direct"},
    {CodeOfWays(2),  "2-Way" },
    {CodeOfWays(4),  "4-Way" },
    {CodeOfWays(8),  "8-Way" },
    {CodeOfWays(16), "16-Way"},
    {CodeOfWays(0),  "Full"  },
};
static_assert(std::size(kAssociativityTable) == caFull + 1, "one row for each TCpuAssociativity");

// Row order matters: when several rows of one kind match, the last one that describes a
// cache decides. The rows are the classic ones of kCacheDescriptors, in the order
// ClassicDescriptorRows gives them.
constexpr TCacheDescriptorInfo kDescriptorTable[] = {
    {0x06, ckInstruction, caFourWay,  8,    32},
    {0x08, ckInstruction, caFourWay,  16,   32},
    {0x30, ckInstruction, caEightWay, 32,   64},
    {0x0A, ckData,        caTwoWay,   8,    32},
    {0x0C, ckData,        caFourWay,  16,   32},
    {0x2C, ckData,        caEightWay, 32,   64},
    {0x66, ckData,        caFourWay,  8,    64},
    {0x67, ckData,        caFourWay,  16,   64},
    {0x68, ckData,        caFourWay,  32,   64},
    {0x39, ckLevel2,      caFourWay,  128,  64},
    {0x3B, ckLevel2,      caTwoWay,   128,  64},
    {0x3C, ckLevel2,      caFourWay,  256,  64},
    {0x40, ckLevel2,      caNone,     0,    0 },
    {0x41, ckLevel2,      caFourWay,  128,  32},
    {0x42, ckLevel2,      caFourWay,  256,  32},
    {0x43, ckLevel2,      caFourWay,  512,  32},
    {0x44, ckLevel2,      caFourWay,  1024, 32},
    {0x45, ckLevel2,      caFourWay,  2048, 32},
    {0x79, ckLevel2,      caEightWay, 128,  64},
    {0x7A, ckLevel2,      caEightWay, 256,  64},
    {0x7B, ckLevel2,      caEightWay, 512,  64},
    {0x7C, ckLevel2,      caEightWay, 1024, 64},
    {0x82, ckLevel2,      caEightWay, 256,  32},
    {0x83, ckLevel2,      caEightWay, 512,  32},
    {0x84, ckLevel2,      caEightWay, 1024, 32},
    {0x85, ckLevel2,      caEightWay, 2048, 32},
    {0x86, ckLevel2,      caFourWay,  512,  64},
    {0x87, ckLevel2,      caEightWay, 1024, 64},
    {0x22, ckLevel3,      caFourWay,  512,  64},
    {0x23, ckLevel3,      caEightWay, 1024, 64},
    {0x25, ckLevel3,      caEightWay, 2048, 64},
    {0x29, ckLevel3,      caEightWay, 4096, 64},
    {0x40, ckLevel3,      caNone,     0,    0 },
    {0x70, ckTrace,       caEightWay, 12,   0 },
    {0x71, ckTrace,       caEightWay, 16,   0 },
    {0x72, ckTrace,       caEightWay, 32,   0 },
};

namespace {

constexpr TCpuCacheKind ClassicKind(const CacheDescriptor& row) {
    if (row.type == CacheType::Trace) return ckTrace;
    if (row.level == 1) return row.type == CacheType::Instruction ? ckInstruction : ckData;
    return row.level == 2 ? ckLevel2 : ckLevel3;
}

constexpr TCpuAssociativity ClassicAssociativity(uint32_t ways) {
    for (uint8_t row = caDirect; row <= caFull; ++row)
        if (WaysOfCode(kAssociativityTable[row].Code) == ways) return static_cast<TCpuAssociativity>(row);
    return caNone;
}

constexpr size_t kClassicDescriptors = std::count_if(std::begin(kCacheDescriptors), std::end(kCacheDescriptors),
                                                     [](const CacheDescriptor& row) { return row.classic; });

// The classic descriptors of kCacheDescriptors, kind by kind, each kind in the order of the
// codes; descriptor 0x40 ("no cache") among those of levels 2 and 3, in its place, so that
// with "the last match decides" it overrides the lower codes and not the higher ones.
constexpr std::array<TCacheDescriptorInfo, kClassicDescriptors + 2> ClassicDescriptorRows() {
    std::array<TCacheDescriptorInfo, kClassicDescriptors + 2> rows{};
    size_t count = 0;
    for (TCpuCacheKind kind : {ckInstruction, ckData, ckLevel2, ckLevel3, ckTrace}) {
        bool noCachePlaced = kind != ckLevel2 && kind != ckLevel3;
        const TCacheDescriptorInfo noCache{kNoCacheDescriptor, kind, caNone, 0, 0};
        for (const CacheDescriptor& row : kCacheDescriptors) {
            if (!row.classic || ClassicKind(row) != kind) continue;
            if (!noCachePlaced && row.code > kNoCacheDescriptor) {
                rows[count++] = noCache;
                noCachePlaced = true;
            }
            rows[count++] = {row.code, kind, ClassicAssociativity(row.ways), static_cast<int32_t>(row.sizeKiB),
                             row.lineBytes};
        }
        if (!noCachePlaced) rows[count++] = noCache;
    }
    return rows;
}

constexpr bool SameRow(const TCacheDescriptorInfo& a, const TCacheDescriptorInfo& b) {
    return a.Descriptor == b.Descriptor && a.Kind == b.Kind && a.Associativity == b.Associativity &&
           a.SizeKb == b.SizeKb && a.LineSize == b.LineSize;
}
static_assert(std::ranges::equal(kDescriptorTable, ClassicDescriptorRows(), SameRow),
              "the descriptor table is the classic subset of kCacheDescriptors");

}  // namespace

bool DescriptorTableHasKind(TCpuCacheKind kind) {
    for (const TCacheDescriptorInfo& row : kDescriptorTable)
        if (row.Kind == kind) return true;
    return false;
}

const TCacheDescriptorInfo* DescribingRow(ICpuCacheDescriptors& descriptors, TCpuCacheKind kind) {
    const TCacheDescriptorInfo* found = nullptr;
    for (const TCacheDescriptorInfo& row : kDescriptorTable) {
        if (row.Kind != kind) continue;
        if (descriptors.HasDescriptor(row.Descriptor)->GetValue()) found = &row;
    }
    return found && found->SizeKb > 0 ? found : nullptr;
}

namespace {

constexpr uint32_t kIntelDescriptorLeaf = 2;
constexpr int32_t kPositions = 16;

// The 16 descriptor bytes of one processor. On Intel processors they come from leaf 2,
// executed as often as its first byte asks; on every other vendor's from the extended
// leaf that holds the kind's level.
class TCpuCacheDescriptors final : public Implements<ICpuCacheDescriptors> {
public:
    TCpuCacheDescriptors(const CpuidSource& processor, TCpuCacheKind kind) : processor_(processor), kind_(kind) {
        Ref<ICpuid> registers = ReadRegisters();
        if (!registers) return;
        const uint32_t values[4] = {registers->GetEax()->GetValue(), registers->GetEbx()->GetValue(),
                                    registers->GetEcx()->GetValue(), registers->GetEdx()->GetValue()};
        for (int r = 0; r < 4; ++r) {
            // A register with bit 31 set holds no descriptors.
            if (values[r] & 0x80000000u) continue;
            for (int b = 0; b < 4; ++b) descriptors_[4 * r + b] = static_cast<int32_t>((values[r] >> (8 * b)) & 0xFF);
        }
    }

    int32_t GetDescriptor(int32_t position) override {
        if (position < 1 || position > kPositions) return 0;
        return descriptors_[static_cast<size_t>(position - 1)];
    }

    Ref<ICpuBoolean> HasDescriptor(int32_t value) override {
        for (int32_t descriptor : descriptors_)
            if (descriptor == value) return NewBoolean(true);
        return NewBoolean(false);
    }

private:
    // The executed leaf whose registers hold the descriptors; empty when nothing is to be
    // executed (a repeat count of 0 leaves every position 0).
    Ref<ICpuid> ReadRegisters() const {
        const TCpuVendor vendor = ReadVendor(processor_);
        if (vendor != cvIntel) {
            const bool level1 = kind_ == ckInstruction || kind_ == ckData || kind_ == ckUnified || kind_ == ckTrace;
            return NewCpuid(processor_, level1 ? kLevel1CacheLeaf : kLevel2CacheLeaf, 1);
        }
        const int32_t repeat = NewCpuid(processor_, kIntelDescriptorLeaf, 1)->GetEax()->GetLowWord()->GetLowByte();
        if (repeat <= 0) return {};
        return NewCpuid(processor_, kIntelDescriptorLeaf, repeat);
    }

    const CpuidSource processor_;
    const TCpuCacheKind kind_;
    std::array<int32_t, kPositions> descriptors_{};
};

class TCpuCacheAssociativity final : public Implements<ICpuCacheAssociativity> {
public:
    explicit TCpuCacheAssociativity(TCpuAssociativity associativity)
        : row_(kAssociativityTable[associativity < std::size(kAssociativityTable) ? associativity : caNone]) {}

    Ref<ICpuNumber> GetCode() override { return NewNumber(row_.Code); }
    std::string AsString() override { return Translate(row_.Text); }

private:
    const TAssociativityInfo& row_;
};

}  // namespace

Ref<ICpuCacheDescriptors> NewCpuCacheDescriptors(const CpuidSource& processor, TCpuCacheKind kind) {
    return Make<ICpuCacheDescriptors, TCpuCacheDescriptors>(processor, kind);
}

Ref<ICpuCacheAssociativity> NewCpuCacheAssociativity(TCpuAssociativity associativity) {
    return Make<ICpuCacheAssociativity, TCpuCacheAssociativity>(associativity);
}

}  // namespace kv
