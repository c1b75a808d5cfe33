// The processor's marketing name: its brand string, or a per-vendor table lookup with a
// family/model/stepping fallback text.
#pragma once

#include <cstdint>
#include <string>

#include "Interface.h"
#include "ValueObjects.h"
#include "Vendor.h"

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

Ref<IProcessorName> NewProcessorName(uint8_t processor);

// The brand-string reader; its GetName is the untrimmed brand string.
Ref<IProcessorLookup> NewProcessorNameDetect(uint8_t processor);

// The lookup of a vendor: cvIntel..cvTransmeta get their own class, every other value the
// unknown-vendor lookup.
Ref<IProcessorLookup> NewProcessorLookup(TCpuVendor vendor, uint8_t processor);

// The lookup classes one by one, each for the dispatch above.
Ref<IProcessorLookup> NewUnknownProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewIntelProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewAmdProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewCyrixProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewIdtProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewNexGenProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewUmcProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewRiseProcessorLookup(uint8_t processor);
Ref<IProcessorLookup> NewTransmetaProcessorLookup(uint8_t processor);

// The fallback name of a lookup: the ShortName of the lookup's own vendor row followed by
// "x86 Family %d Model %d Stepping %d" with the processor's family, model and stepping.
std::string FallbackProcessorName(TCpuVendor lookupVendor, uint8_t processor);

}  // namespace kv
