// The name tables of the vendors other than Intel, each next to the lookup that reads it.
// Rows are tested in their order; a family's last row names every model the rows above it
// leave out (kAnyOtherModel, no name: the fallback text).
#include "kvCpu40/ProcessorName.h"

namespace kv {

namespace {

// A table lookup of one vendor: the vendor's table and its prefix for the fallback text.
class TTableProcessorLookup final : public Implements<IProcessorLookup> {
public:
    TTableProcessorLookup(TCpuVendor vendor, std::span<const TModelName> table, const CpuidSource& processor)
        : vendor_(vendor), table_(table), processor_(processor) {}

    std::string GetName() override { return LookupProcessorName(vendor_, processor_, table_); }

private:
    const TCpuVendor vendor_;
    const std::span<const TModelName> table_;
    const CpuidSource processor_;
};

Ref<IProcessorLookup> NewTableLookup(TCpuVendor vendor, std::span<const TModelName> table,
                                     const CpuidSource& processor) {
    return Make<IProcessorLookup, TTableProcessorLookup>(vendor, table, processor);
}

constexpr TModelName kAmdNames[] = {
    {4, ModelSet({3, 7, 8, 9}), "AMD AM486DX2"},
    {4, ModelSet({14, 15}),     "AMD AM5x86"  },
    {4, kAnyOtherModel,         nullptr       },
    {5, ModelSet({0, 1, 2, 3}), "AMD K5"      },
    {5, ModelSet({6, 7}),       "AMD K6"      },
    {5, ModelSet({8}),          "AMD K6 2"    },
    {5, ModelSet({9, 13}),      "AMD K6 III"  },
    {5, kAnyOtherModel,         nullptr       },
};

constexpr TModelName kCyrixNames[] = {
    {4, ModelSet({4}),       "Cyrix Media GX"},
    {4, ModelSet({9}),       "Cyrix Cx5x86"  },
    {4, kAnyOtherModel,      nullptr         },
    {5, ModelSet({2}),       "Cyrix 6x86"    },
    {5, ModelSet({4}),       "Cyrix GXm"     },
    {5, kAnyOtherModel,      nullptr         },
    {6, ModelSet({0}),       "Cyrix 6x86MX"  },
    {6, ModelSet({5}),       "Cyrix M2"      },
    {6, ModelSet({6, 7, 8}), "Via Cyrix III" },
    {6, kAnyOtherModel,      nullptr         },
};

// Centaur's processors, sold as the IDT WinChip.
constexpr TModelName kIdtNames[] = {
    {5, ModelSet({4}),  "IDT WinChip"  },
    {5, ModelSet({8}),  "IDT WinChip 2"},
    {5, ModelSet({9}),  "IDT WinChip 3"},
    {5, kAnyOtherModel, nullptr        },
};

constexpr TModelName kNexGenNames[] = {
    {5, ModelSet({0}),  "NexGen Nx586"},
    {5, kAnyOtherModel, nullptr       },
};

constexpr TModelName kUmcNames[] = {
    {4, ModelSet({1, 2}), "UMC U5D"},
    {4, kAnyOtherModel,   nullptr  },
};

constexpr TModelName kRiseNames[] = {
    {5, ModelSet({0}),  "Rise iDragon"   },
    {5, ModelSet({2}),  "Rise iDragon II"},
    {5, kAnyOtherModel, nullptr          },
};

// Transmeta has no table: its processors always get the fallback text.
class TTransmetaProcessorLookup final : public Implements<IProcessorLookup> {
public:
    explicit TTransmetaProcessorLookup(const CpuidSource& processor) : processor_(processor) {}
    std::string GetName() override { return FallbackProcessorName(cvTransmeta, processor_); }

private:
    const CpuidSource processor_;
};

}  // namespace

Ref<IProcessorLookup> NewAmdProcessorLookup(const CpuidSource& processor) {
    return NewTableLookup(cvAmd, kAmdNames, processor);
}
Ref<IProcessorLookup> NewCyrixProcessorLookup(const CpuidSource& processor) {
    return NewTableLookup(cvCyrix, kCyrixNames, processor);
}
Ref<IProcessorLookup> NewIdtProcessorLookup(const CpuidSource& processor) {
    return NewTableLookup(cvVia, kIdtNames, processor);
}
Ref<IProcessorLookup> NewNexGenProcessorLookup(const CpuidSource& processor) {
    return NewTableLookup(cvNexGen, kNexGenNames, processor);
}
Ref<IProcessorLookup> NewUmcProcessorLookup(const CpuidSource& processor) {
    return NewTableLookup(cvUmc, kUmcNames, processor);
}
Ref<IProcessorLookup> NewRiseProcessorLookup(const CpuidSource& processor) {
    return NewTableLookup(cvRise, kRiseNames, processor);
}
Ref<IProcessorLookup> NewTransmetaProcessorLookup(const CpuidSource& processor) {
    return Make<IProcessorLookup, TTransmetaProcessorLookup>(processor);
}

}  // namespace kv
