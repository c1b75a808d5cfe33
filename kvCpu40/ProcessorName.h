// The processor's marketing name: its brand string, or a per-vendor table lookup with a
// family/model/stepping fallback text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"
#include "kvCpu40/Vendor.h"

#pragma GCC visibility push(default)

namespace kv {

class IProcessorName : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{56301CB6-0B6B-4E31-BFF8-0B0E0029EB5A}");
    virtual std::string AsString() = 0;
    // Whether the name comes from a lookup object rather than the brand string.
    virtual Ref<ICpuBoolean> GetFromLookup() = 0;
};

// Shared by the brand-string reader and every vendor lookup.
class IProcessorLookup : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{1DB31043-BF40-469B-8FB0-5A31975A2B1C}");
    virtual std::string GetName() = 0;
};

Ref<IProcessorName> NewProcessorName(const CpuidSource& processor);

// The brand-string reader; its GetName is the untrimmed brand string.
Ref<IProcessorLookup> NewProcessorNameDetect(const CpuidSource& processor);

// The lookup of a vendor: cvIntel..cvTransmeta get their own class, every other value the
// unknown-vendor lookup.
Ref<IProcessorLookup> NewProcessorLookup(TCpuVendor vendor, const CpuidSource& processor);

// The lookup classes one by one, each for the dispatch above.
Ref<IProcessorLookup> NewUnknownProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewIntelProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewAmdProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewCyrixProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewIdtProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewNexGenProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewUmcProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewRiseProcessorLookup(const CpuidSource& processor);
Ref<IProcessorLookup> NewTransmetaProcessorLookup(const CpuidSource& processor);

// The fallback name of a lookup: the ShortName of the lookup's own vendor row followed by
// "x86 Family %d Model %d Stepping %d" with the processor's family, model and stepping.
std::string FallbackProcessorName(TCpuVendor lookupVendor, const CpuidSource& processor);

// Family, model and stepping of a processor, decoded from one reading of its signature.
struct TFamilyModelStepping {
    uint32_t Family = 0;
    uint32_t Model = 0;
    uint32_t Stepping = 0;
};
TFamilyModelStepping ReadFamilyModelStepping(const CpuidSource& processor);

// The fallback name for values already read, so that a lookup reads the signature once.
std::string FallbackProcessorName(TCpuVendor lookupVendor, const TFamilyModelStepping& signature);

// One row of a vendor's name table: a family, the models the row names and the English name.
// A row with kAnyOtherModel and no name stands for the fallback text of its family.
struct TModelName {
    uint32_t Family;
    uint64_t Models;   // bit m set: model m (models 0 to 63)
    const char* Name;  // nullptr: the fallback text
};
inline constexpr uint64_t kAnyOtherModel = ~uint64_t{0};

// The model set of a table row.
constexpr uint64_t ModelSet(std::initializer_list<unsigned> models) {
    uint64_t set = 0;
    for (unsigned model : models) set |= uint64_t{1} << model;
    return set;
}

// The table lookup every vendor table shares: reads family, model and stepping once; in the
// processor's family block the first row that holds its model gives the name (translated);
// a family without a matching row, or not in the table, gives the fallback text of
// lookupVendor. Never empty.
std::string LookupProcessorName(TCpuVendor lookupVendor, const CpuidSource& processor,
                                std::span<const TModelName> table);

}  // namespace kv

#pragma GCC visibility pop
