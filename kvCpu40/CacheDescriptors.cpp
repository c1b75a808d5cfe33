#include "CacheDescriptors.h"

#include <array>

#include "Cpuid.h"
#include "Strings.h"
#include "Vendor.h"

namespace kv {

// Indexed by TCpuAssociativity.
const TAssociativityInfo kAssociativityTable[kAssociativityTableSize] = {
    {0, "None"},
    {1, "Direct"},
    {2, "2-Way"},
    {4, "4-Way"},
    {6, "8-Way"},
    {8, "16-Way"},
    {15, "Full"},
};

namespace {

constexpr uint32_t kIntelDescriptorLeaf = 2;
constexpr uint32_t kLevel1Leaf = 0x80000005u;
constexpr uint32_t kLevel2Leaf = 0x80000006u;
constexpr int32_t kPositions = 16;

// The 16 descriptor bytes of one processor. On Intel processors they come from leaf 2,
// executed as often as its first byte asks; on every other vendor's from the extended
// leaf that holds the kind's level.
class TCpuCacheDescriptors final : public Implements<ICpuCacheDescriptors> {
public:
    TCpuCacheDescriptors(uint8_t processor, TCpuCacheKind kind) : processor_(processor), kind_(kind) {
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
            return NewCpuid(processor_, level1 ? kLevel1Leaf : kLevel2Leaf, 1);
        }
        const int32_t repeat = NewCpuid(processor_, kIntelDescriptorLeaf, 1)->GetEax()->GetLowWord()->GetLowByte();
        if (repeat <= 0) return {};
        return NewCpuid(processor_, kIntelDescriptorLeaf, repeat);
    }

    const uint8_t processor_;
    const TCpuCacheKind kind_;
    std::array<int32_t, kPositions> descriptors_{};
};

class TCpuCacheAssociativity final : public Implements<ICpuCacheAssociativity> {
public:
    explicit TCpuCacheAssociativity(TCpuAssociativity associativity)
        : row_(kAssociativityTable[associativity < kAssociativityTableSize ? associativity : caNone]) {}

    Ref<ICpuNumber> GetCode() override { return NewNumber(row_.Code); }
    std::string AsString() override { return Translate(row_.Text); }

private:
    const TAssociativityInfo& row_;
};

}  // namespace

Ref<ICpuCacheDescriptors> NewCpuCacheDescriptors(uint8_t processor, TCpuCacheKind kind) {
    return Make<ICpuCacheDescriptors, TCpuCacheDescriptors>(processor, kind);
}

Ref<ICpuCacheAssociativity> NewCpuCacheAssociativity(TCpuAssociativity associativity) {
    return Make<ICpuCacheAssociativity, TCpuCacheAssociativity>(associativity);
}

}  // namespace kv
