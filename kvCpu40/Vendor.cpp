#include "kvCpu40/Vendor.h"

#include <iterator>
#include <string_view>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/cpuid/Identity.h"

namespace kv {

// Indexed by TCpuVendor. Every short name ends with one blank; the UMC vendor string ends
// with a blank too. Row 1's vendor string is a placeholder that no processor reports.
const TCpuVendorInfo kVendorTable[] = {
    {"",               "",           "",                             0, 0},
    {"BadCpuVendor",   "Unknown ",   "Unknown Vendor",               0, 0},
    {kIntelVendor,     "Intel ",     "Intel Corporation",            1, 0},
    {kAmdVendor,       "AMD ",       "Advanced Micro Devices",       2, 1},
    {kCyrixVendor,     "Cyrix ",     "Via Technologies Inc",         3, 2},
    {kCentaurVendor,   "Via ",       "Via Technologies Inc",         0, 1},
    {kNexGenVendor,    "NexGen ",    "NexGen Inc",                   0, 0},
    {kUmcVendor,       "UMC ",       "United Microelectronics Corp", 0, 0},
    {kRiseVendor,      "Rise ",      "Rise Technology",              0, 0},
    {kTransmetaVendor, "Transmeta ", "Transmeta",                    2, 1},
};
static_assert(std::size(kVendorTable) == cvTransmeta + 1, "one row for each TCpuVendor");

// The maker of each row's vendor string.
constexpr Maker kVendorMakers[] = {Maker::Unknown, Maker::Unknown, Maker::Intel, Maker::Amd,  Maker::Cyrix,
                                   Maker::Centaur, Maker::NexGen,  Maker::Umc,   Maker::Rise, Maker::Transmeta};
static_assert(std::size(kVendorMakers) == cvTransmeta + 1, "one maker for each TCpuVendor");

const TCpuVendorInfo& VendorInfo(TCpuVendor vendor) {
    if (vendor < cvUnknown || vendor > cvTransmeta) return kVendorTable[cvUnknown];
    return kVendorTable[vendor];
}

namespace {

// The maker of the vendor string of leaf 0 (EBX, EDX, ECX), and that maker's row when the
// string is the row's own, byte for byte, NUL bytes included: a maker's other vendor strings
// ("AMDisbetter!", "VIA VIA VIA ") and the makers without a row are unknown here.
TCpuVendor DetectVendor(const CpuidSource& processor) {
    Ref<ICpuid> leaf0 = NewCpuid(processor, 0, 1);
    const std::string reported = leaf0->GetEbx()->AsChars() + leaf0->GetEdx()->AsChars() + leaf0->GetEcx()->AsChars();
    const Maker maker = MakerOf(reported);
    for (uint8_t row = cvIntel; row <= cvTransmeta; ++row)
        if (kVendorMakers[row] == maker && std::string_view(reported) == std::string_view(kVendorTable[row].Signature))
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
