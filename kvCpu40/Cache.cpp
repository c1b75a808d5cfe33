#include "kvCpu40/Cache.h"

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Signature.h"
#include "kvCpu40/Vendor.h"
#include "kvCpu40/cpuid/Fields.h"

namespace kv {

namespace {

constexpr uint8_t kExtendedCacheMethod = 1;

// A cache described by the descriptor bytes of its processor.
class TCacheByDescriptor final : public Implements<ICacheInformation> {
public:
    TCacheByDescriptor(const CpuidSource& processor, TCpuCacheKind kind) : kind_(kind) {
        // A kind that no row describes (the unified level-1 cache) never matches, whatever
        // the processor reports, so its descriptors are not read.
        if (DescriptorTableHasKind(kind)) descriptors_ = NewCpuCacheDescriptors(processor, kind);
    }

    Ref<ICpuCacheAssociativity> GetAssociativity() override {
        const TCacheDescriptorInfo* row = Row();
        return NewCpuCacheAssociativity(row ? row->Associativity : caNone);
    }
    Ref<ICpuBoolean> GetAvailable() override { return NewBoolean(Row() != nullptr); }
    Ref<ICpuNumber> GetLineSize() override {
        const TCacheDescriptorInfo* row = Row();
        return NewNumber(row ? static_cast<uint32_t>(row->LineSize) : 0);
    }
    Ref<ICpuNumber> GetSize() override {
        const TCacheDescriptorInfo* row = Row();
        return NewNumber(row ? static_cast<uint32_t>(row->SizeKb) * 1024u : 0);
    }

private:
    // The row that describes the cache, nullptr when the cache is not available.
    const TCacheDescriptorInfo* Row() const { return descriptors_ ? DescribingRow(*descriptors_, kind_) : nullptr; }

    const TCpuCacheKind kind_;
    Ref<ICpuCacheDescriptors> descriptors_;
};

// The vendor of a processor, asked at most once per operation and only when an answer
// depends on it.
class VendorOnDemand {
public:
    explicit VendorOnDemand(const CpuidSource& processor) : processor_(processor) {}
    TCpuVendor Get() {
        if (!known_) {
            vendor_ = ReadVendor(processor_);
            known_ = true;
        }
        return vendor_;
    }

private:
    const CpuidSource processor_;
    bool known_ = false;
    TCpuVendor vendor_ = cvUnknown;
};

// Level-1 associativity of leaf 0x80000005 (bits 16-23 count the ways; 0xFF is fully
// associative).
TCpuAssociativity Level1Associativity(uint32_t ways) {
    if (ways == 0) return caNone;
    if (ways == 1) return caDirect;
    if (ways < 4) return caTwoWay;
    if (ways < 8) return caFourWay;
    if (ways < 16) return caEightWay;
    if (ways < 255) return caSixteenWay;
    return caFull;
}

// Level-2 associativity of the 4-bit code of leaf 0x80000006 ECX bits 12-15. The codes of
// the associativity table map to their rows; the codes between them take the row below.
TCpuAssociativity Level2Associativity(uint32_t code) {
    TCpuAssociativity found = caNone;
    for (uint8_t row = caNone; row <= caFull; ++row)
        if (kAssociativityTable[row].Code <= code) found = static_cast<TCpuAssociativity>(row);
    return found;
}

// A cache decoded from the bit fields of the extended leaves.
class TCacheByExtendedCpuid final : public Implements<ICacheInformation> {
public:
    TCacheByExtendedCpuid(const CpuidSource& processor, TCpuCacheKind kind) : processor_(processor), kind_(kind) {
        if (kind == ckInstruction || kind == ckData)
            leaf_ = NewCpuid(processor, kLevel1CacheLeaf, 1);
        else if (kind == ckLevel2)
            leaf_ = NewCpuid(processor, kLevel2CacheLeaf, 1);
    }

    Ref<ICpuCacheAssociativity> GetAssociativity() override {
        VendorOnDemand vendor(processor_);
        if (Size(vendor) == 0) return NewCpuCacheAssociativity(caNone);
        switch (kind_) {
            case ckInstruction: return NewCpuCacheAssociativity(Level1Associativity(Byte(Edx(), 2)));
            case ckData: return NewCpuCacheAssociativity(Level1Associativity(Byte(Ecx(), 2)));
            default: break;
        }
        const uint32_t code = fields::leaf80000006::kLevel2Associativity.Of(Ecx());
        // AMD processors of family 6 report a wrong code; their level-2 cache is 16-way.
        // The vendor and the family are needed only where the code is not that one.
        if (code != kAssociativityTable[caSixteenWay].Code && vendor.Get() == cvAmd &&
            NewProcessorInformation(processor_)->GetSignature()->GetFamily()->GetValue()->GetValue() == 6)
            return NewCpuCacheAssociativity(caSixteenWay);
        return NewCpuCacheAssociativity(Level2Associativity(code));
    }

    Ref<ICpuBoolean> GetAvailable() override {
        VendorOnDemand vendor(processor_);
        return NewBoolean(Size(vendor) > 0);
    }

    Ref<ICpuNumber> GetLineSize() override {
        VendorOnDemand vendor(processor_);
        if (Size(vendor) == 0) return NewNumber(0);
        return NewNumber(Byte(kind_ == ckInstruction ? Edx() : Ecx(), 0));
    }

    Ref<ICpuNumber> GetSize() override {
        VendorOnDemand vendor(processor_);
        return NewNumber(Size(vendor));
    }

private:
    static uint32_t Byte(uint32_t value, int index) { return (value >> (8 * index)) & 0xFF; }
    uint32_t Ecx() const { return leaf_ ? leaf_->GetEcx()->GetValue() : 0; }
    uint32_t Edx() const { return leaf_ ? leaf_->GetEdx()->GetValue() : 0; }

    // The size in bytes. Via processors give the level-2 size in kilobytes in ECX bits
    // 24-31, the others in bits 16-31, so the level-2 size always asks for the vendor.
    uint32_t Size(VendorOnDemand& vendor) const {
        switch (kind_) {
            case ckInstruction: return Byte(Edx(), 3) * 1024;
            case ckData: return Byte(Ecx(), 3) * 1024;
            case ckLevel2: {
                const uint32_t ecx = Ecx();
                if (vendor.Get() == cvVia) return Byte(ecx, 3) * 1024;
                return fields::leaf80000006::kLevel2SizeKiB.Of(ecx) * 1024;
            }
            default: return 0;
        }
    }

    const CpuidSource processor_;
    const TCpuCacheKind kind_;
    Ref<ICpuid> leaf_;  // 0x80000005 for level 1, 0x80000006 for level 2, none otherwise
};

Ref<ICacheInformation> NewCache(const CpuidSource& processor, TCpuCacheKind kind, bool extended) {
    return extended ? NewCacheByExtendedCpuid(processor, kind) : NewCacheByDescriptor(processor, kind);
}

class TCpuSegmentedCache final : public Implements<ICpuSegmentedCache> {
public:
    TCpuSegmentedCache(const CpuidSource& processor, bool extended) : processor_(processor), extended_(extended) {}

    Ref<ICacheInformation> GetInstruction() override { return NewCache(processor_, ckInstruction, extended_); }
    Ref<ICacheInformation> GetData() override { return NewCache(processor_, ckData, extended_); }
    Ref<ICacheInformation> GetUnified() override { return NewCache(processor_, ckUnified, extended_); }

private:
    const CpuidSource processor_;
    const bool extended_;
};

// The vendor's cache method is read once, at construction, and chooses the reader of
// every cache handed out.
class TProcessorCache final : public Implements<IProcessorCache> {
public:
    explicit TProcessorCache(const CpuidSource& processor)
        : processor_(processor),
          extended_(NewProcessorInformation(processor)->GetVendor()->GetCacheMethod() == kExtendedCacheMethod) {}

    Ref<ICpuSegmentedCache> GetLevel1() override { return NewCpuSegmentedCache(processor_, extended_); }
    Ref<ICacheInformation> GetLevel2() override { return NewCache(processor_, ckLevel2, extended_); }
    Ref<ICacheInformation> GetLevel3() override { return NewCache(processor_, ckLevel3, extended_); }
    Ref<ICacheInformation> GetTrace() override { return NewCache(processor_, ckTrace, extended_); }

private:
    const CpuidSource processor_;
    const bool extended_;
};

}  // namespace

Ref<ICacheInformation> NewCacheByDescriptor(const CpuidSource& processor, TCpuCacheKind kind) {
    return Make<ICacheInformation, TCacheByDescriptor>(processor, kind);
}

Ref<ICacheInformation> NewCacheByExtendedCpuid(const CpuidSource& processor, TCpuCacheKind kind) {
    return Make<ICacheInformation, TCacheByExtendedCpuid>(processor, kind);
}

Ref<ICpuSegmentedCache> NewCpuSegmentedCache(const CpuidSource& processor, bool extended) {
    return Make<ICpuSegmentedCache, TCpuSegmentedCache>(processor, extended);
}

Ref<IProcessorCache> NewProcessorCache(const CpuidSource& processor) {
    return Make<IProcessorCache, TProcessorCache>(processor);
}

}  // namespace kv
