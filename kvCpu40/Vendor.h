// The processor's vendor, found from the vendor string of leaf 0, and the vendor table.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"

#pragma GCC visibility push(default)

namespace kv {

// The value 0 is never produced.
enum TCpuVendor : uint8_t {
    cvUnknown = 1,
    cvIntel = 2,
    cvAmd = 3,
    cvCyrix = 4,
    cvVia = 5,  // Centaur, the IDT WinChip processors
    cvNexGen = 6,
    cvUmc = 7,
    cvRise = 8,
    cvTransmeta = 9,
};

// One row of the vendor table. The texts are constant, NUL-terminated English texts.
struct TCpuVendorInfo {
    const char* Signature;  // the 12-character vendor string of leaf 0
    const char* ShortName;  // name prefix, ends with one blank
    const char* CompanyName;
    uint8_t FeatureStyle;  // TFeatureStyle of the vendor's own feature rows, 0 none
    uint8_t CacheMethod;   // 1: extended leaves 0x80000005/6; otherwise descriptors
};

// Indexed by TCpuVendor, rows 1 to 9; row 0 is unused (all empty).
extern const TCpuVendorInfo kVendorTable[];

// The row of a vendor; any value outside 1..9 gives the cvUnknown row.
const TCpuVendorInfo& VendorInfo(TCpuVendor vendor);

class IProcessorVendor : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{BDF60067-73A7-4EF6-A95F-41005D921E54}");
    // The table's vendor string, "BadCpuVendor" for an unknown vendor.
    virtual std::string GetSignature() = 0;
    virtual std::string GetCompanyName() = 0;
    virtual uint8_t GetFeatureStyle() = 0;
    virtual uint8_t GetCacheMethod() = 0;
    virtual TCpuVendor GetVendor() = 0;
};

Ref<IProcessorVendor> NewProcessorVendor(const CpuidSource& processor);

// The vendor of a processor, read anew through the library's root.
TCpuVendor ReadVendor(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
