#include "kvCpu40/cpuid/Capture.h"

#include <algorithm>
#include <bit>

#include "kvCpu40/cpuid/Fields.h"
#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/cpuid/Ranges.h"

namespace kv {

namespace {

// A flag of the capture so far, whoever made the processor: its leaf was captured before.
bool Captured(const LeafTable& table, Flag flag) {
    const CpuidBit& where = RowOf(flag).where;
    return BitIn(ReadLeaf(table, where.leaf, where.subLeaf), flag);
}

// How the sub-leaves of a leaf are enumerated.
enum class SubLeaves {
    None,             // sub-leaf 0 only
    UpToEax,          // 0 to the EAX of sub-leaf 0
    UntilType4,       // until EAX bits 4:0 read 0 (cache types), that one included
    WhileType4,       // the same, the one that reads 0 asked but not kept (sub-leaf 0 always)
    PconfigTargets,   // 0, then from 1 until EAX bits 11:0 read 0, that one included
    UntilType3,       // from 2 until EAX bits 3:0 read 0 (enclave sections), 0 and 1 always
    UntilLevelType,   // until ECX bits 15:8 read 0 (topology levels), that one included
    StateComponents,  // 0, 1 and the components that 0's EDX:EAX and 1's EDX:ECX name
    EdxBitmap,        // 0 and the bits set in 0's EDX
    EbxBitmap,        // 0 and the bits set in 0's EBX
    EaxBitmap,        // 0 and the bits set in 0's EAX
};

struct SubLeafRule {
    uint32_t leaf;
    SubLeaves kind;
};

constexpr SubLeafRule kSubLeafRules[] = {
    {0x00000004, SubLeaves::UntilType4     },
    {0x00000007, SubLeaves::UpToEax        },
    {0x0000000B, SubLeaves::UntilLevelType },
    {0x0000000D, SubLeaves::StateComponents},
    {0x0000000F, SubLeaves::EdxBitmap      },
    {0x00000010, SubLeaves::EbxBitmap      },
    {0x00000012, SubLeaves::UntilType3     },
    {0x00000014, SubLeaves::UpToEax        },
    {0x00000017, SubLeaves::UpToEax        },
    {0x00000018, SubLeaves::UpToEax        },
    {0x0000001B, SubLeaves::PconfigTargets },
    {0x0000001D, SubLeaves::UpToEax        },
    {0x0000001F, SubLeaves::UntilLevelType },
    {0x00000020, SubLeaves::UpToEax        },
    {0x00000023, SubLeaves::EaxBitmap      },
    {0x00000024, SubLeaves::UpToEax        },
    {0x8000001D, SubLeaves::WhileType4     },
    {0x80000020, SubLeaves::EbxBitmap      },
    {0x80000026, SubLeaves::UntilLevelType },
};

SubLeaves SubLeavesOf(uint32_t leaf) {
    for (const SubLeafRule& rule : kSubLeafRules)
        if (rule.leaf == leaf) return rule.kind;
    return SubLeaves::None;
}

class Capturer {
public:
    explicit Capturer(const CpuidExecutor& execute) : execute_(execute) {}

    LeafTable Run() {
        // The hypervisor's range only where leaf 1 names a hypervisor.
        bool hypervisor = false;
        for (const uint32_t base : kCapturedRangeBases) {
            if (base == kHypervisorBaseLeaf && !hypervisor) continue;
            const uint32_t highest = Range(base);
            if (base == kStandardBaseLeaf)
                hypervisor = highest >= RowOf(Flag::Hypervisor).where.leaf && Captured(table_, Flag::Hypervisor);
        }
        return std::move(table_);
    }

private:
    TCpuidRegisters Execute(uint32_t leaf, uint32_t subLeaf) {
        const TCpuidRegisters registers = execute_(leaf, subLeaf);
        table_.emplace(LeafKey{leaf, subLeaf}, registers);
        return registers;
    }

    // The range's first leaf, and the rest of it when that gives a valid maximum. Returns
    // the maximum.
    uint32_t Range(uint32_t base) {
        const LeafRange range = RangeOf(base, Execute(base, 0).Eax);
        if (!range.valid) return range.highest;
        const uint32_t last = base + std::min(range.highest - base, kMaxCapturedLeavesPerRange - 1);
        for (uint32_t leaf = base + 1; leaf <= last; ++leaf) Leaf(leaf);
        return range.highest;
    }

    void Leaf(uint32_t leaf) {
        if (leaf == fields::leaf4::kAmdLeaf && !Captured(table_, Flag::TopologyExtensions)) return;
        const TCpuidRegisters first = Execute(leaf, 0);
        switch (SubLeavesOf(leaf)) {
            case SubLeaves::None: break;
            case SubLeaves::UpToEax:
                for (uint32_t sub = 1; sub <= std::min(first.Eax, kMaxCapturedSubLeaves - 1); ++sub) Execute(leaf, sub);
                break;
            case SubLeaves::UntilType4: UntilZero(leaf, first, fields::leaf4::kCacheType); break;
            case SubLeaves::WhileType4:
                // AMD's cache leaf as the cpuid tool and other dumps record it, without its end
                UntilZero(leaf, first, fields::leaf4::kCacheType, 1, End::Dropped);
                break;
            case SubLeaves::PconfigTargets: UntilZero(leaf, Execute(leaf, 1), fields::leaf1B::kSubLeafType, 2); break;
            case SubLeaves::UntilType3:
                Execute(leaf, 1);
                for (uint32_t sub = 2, type = 1; type != 0 && sub < kMaxCapturedSubLeaves; ++sub)
                    type = fields::leaf12::kSubLeafType.Of(Execute(leaf, sub));
                break;
            case SubLeaves::UntilLevelType: UntilZero(leaf, first, fields::leafB::kLevelType); break;
            case SubLeaves::StateComponents: {
                const TCpuidRegisters second = Execute(leaf, 1);
                const uint64_t components =
                    ((uint64_t{first.Edx} << 32) | first.Eax) | ((uint64_t{second.Edx} << 32) | second.Ecx);
                Bitmap(leaf, components & ~uint64_t{3});
                break;
            }
            case SubLeaves::EdxBitmap: Bitmap(leaf, first.Edx & ~1u); break;
            case SubLeaves::EbxBitmap: Bitmap(leaf, first.Ebx & ~1u); break;
            case SubLeaves::EaxBitmap: Bitmap(leaf, first.Eax & ~1u); break;
        }
    }

    enum class End { Kept, Dropped };

    // The sub-leaves from `from` on until the field reads 0, the one before given; the one
    // that reads 0 is asked, and kept or not.
    void UntilZero(uint32_t leaf, const TCpuidRegisters& before, const Field& field, uint32_t from = 1,
                   End end = End::Kept) {
        for (uint32_t sub = from, value = field.Of(before); value != 0 && sub < kMaxCapturedSubLeaves; ++sub) {
            const TCpuidRegisters registers = execute_(leaf, sub);
            value = field.Of(registers);
            if (value != 0 || end == End::Kept) table_.emplace(LeafKey{leaf, sub}, registers);
        }
    }

    // The sub-leaves whose bits are set, below kMaxCapturedSubLeaves.
    void Bitmap(uint32_t leaf, uint64_t bits) {
        for (; bits != 0; bits &= bits - 1) {
            const auto sub = static_cast<uint32_t>(std::countr_zero(bits));
            if (sub >= kMaxCapturedSubLeaves) break;
            Execute(leaf, sub);
        }
    }

    const CpuidExecutor& execute_;
    LeafTable table_;
};

}  // namespace

LeafTable CaptureLeaves(const CpuidExecutor& execute) { return Capturer(execute).Run(); }

}  // namespace kv
