#include "kvCpu40/Vendor.h"

#include <iterator>
#include <string_view>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/kvCpu.h"

namespace kv {

// Indexed by TCpuVendor. Every short name ends with one blank; the UMC vendor string ends
// with a blank too. Row 1's vendor string is a placeholder that no processor reports.
const TCpuVendorInfo kVendorTable[] = {
    {"",             "",           "",                             0, 0},
    {"BadCpuVendor", "Unknown ",   "Unknown Vendor",               0, 0},
    {"GenuineIntel", "Intel ",     "Intel Corporation",            1, 0},
    {"AuthenticAMD", "AMD ",       "Advanced Micro Devices",       2, 1},
    {"CyrixInstead", "Cyrix ",     "Via Technologies Inc",         3, 2},
    {"CentaurHauls", "Via ",       "Via Technologies Inc",         0, 1},
    {"NexGenDriven", "NexGen ",    "NexGen Inc",                   0, 0},
    {"UMC UMC UMC ", "UMC ",       "United Microelectronics Corp", 0, 0},
    {"RiseRiseRise", "Rise ",      "Rise Technology",              0, 0},
    {"GenuineTMx86", "Transmeta ", "Transmeta",                    2, 1},
};
static_assert(std::size(kVendorTable) == cvTransmeta + 1, "one row for each TCpuVendor");

const TCpuVendorInfo& VendorInfo(TCpuVendor vendor) {
    if (vendor < cvUnknown || vendor > cvTransmeta) return kVendorTable[cvUnknown];
    return kVendorTable[vendor];
}

namespace {

// The vendor string of leaf 0 (EBX, EDX, ECX) compared byte for byte, NUL bytes included,
// with the table's strings; the first equal row wins.
TCpuVendor DetectVendor(const CpuidSource& processor) {
    Ref<ICpuid> leaf0 = NewCpuid(processor, 0, 1);
    const std::string reported = leaf0->GetEbx()->AsChars() + leaf0->GetEdx()->AsChars() + leaf0->GetEcx()->AsChars();
    for (uint8_t row = cvUnknown; row <= cvTransmeta; ++row)
        if (std::string_view(reported) == std::string_view(kVendorTable[row].Signature))
            return static_cast<TCpuVendor>(row);
    return cvUnknown;
}

class TProcessorVendor final : public Implements<IProcessorVendor> {
public:
    // The vendor is all the object needs of the processor, so it keeps nothing else.
    explicit TProcessorVendor(const CpuidSource& processor) : vendor_(DetectVendor(processor)) {}

    std::string GetSignature() override { return VendorInfo(vendor_).Signature; }
    std::string GetCompanyName() override { return Translate(VendorInfo(vendor_).CompanyName); }
    uint8_t GetFeatureStyle() override { return VendorInfo(vendor_).FeatureStyle; }
    uint8_t GetCacheMethod() override { return VendorInfo(vendor_).CacheMethod; }
    TCpuVendor GetVendor() override { return vendor_; }

private:
    const TCpuVendor vendor_;
};

}  // namespace

Ref<IProcessorVendor> NewProcessorVendor(const CpuidSource& processor) {
    return Make<IProcessorVendor, TProcessorVendor>(processor);
}

TCpuVendor ReadVendor(const CpuidSource& processor) {
    return NewProcessorInformation(processor)->GetVendor()->GetVendor();
}

}  // namespace kv
