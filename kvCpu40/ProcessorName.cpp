/*
 * Builds the processor's name string, either from the brand-string CPUID leaves or from a
 * per-vendor lookup object. TProcessorName chooses its path once, at construction, by checking
 * whether the vendor's highest supported leaf reaches the last brand leaf. The brand path
 * concatenates the raw leaf text in TProcessorNameDetect and trims padding from both ends. The
 * lookup path dispatches on the vendor to a lookup class; table-based lookups share
 * LookupProcessorName, which matches rows by family and a model bit set. When no row gives a name,
 * the fallback text is the vendor's short name followed by the formatted family, model and
 * stepping.
 */
#include "kvCpu40/ProcessorName.h"

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/CpuidLevels.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Signature.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/Vendor.h"

namespace kv {

namespace {

// Transmeta keeps its brand string in four leaves of its own range, everyone else in three
// extended leaves.
struct TBrandLeaves {
    uint32_t First;
    uint32_t Count;
};
TBrandLeaves BrandLeaves(TCpuVendor vendor) {
    // Transmeta's brand leaves run from 0x80860003 to 0x80860006; every other vendor's run from
    // 0x80000002 to 0x80000004.
    if (vendor == cvTransmeta) return {0x80860003u, 4};
    return {0x80000002u, 3};
}

// Whether the processor lacks one of the leaves that hold its brand string.
bool LacksBrandString(const CpuidSource& processor) {
    Ref<IProcessorCpuid> levels = NewProcessorInformation(processor)->GetCpuid();
    // The limit is the last brand leaf, First + Count - 1. For example, 0x80000002 + 3 - 1 =
    // 0x80000004, so a maximum extended leaf of 0x80000003 sends the processor to the lookup.
    if (ReadVendor(processor) == cvTransmeta) return levels->GetTransmeta()->GetMaxLeaf()->GetValue() < 0x80860006u;
    return levels->GetExtended()->GetMaxLeaf()->GetValue() < 0x80000004u;
}

// The cast makes bytes above 0x7F count as text; as a signed char they would be negative and would
// pass the <= 0x20 test.
bool IsPadding(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Removes leading and trailing NUL bytes, control codes and blanks; inner ones stay.
std::string TrimPadding(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsPadding(text[begin])) ++begin;
    while (end > begin && IsPadding(text[end - 1])) --end;
    // A string made only of padding yields an empty string, because begin meets end. For example,
    // "  Intel\0\0" gives "Intel".
    return text.substr(begin, end - begin);
}

class TProcessorNameDetect final : public Implements<IProcessorLookup> {
public:
    explicit TProcessorNameDetect(const CpuidSource& processor) : processor_(processor) {}

    std::string GetName() override {
        const TBrandLeaves leaves = BrandLeaves(ReadVendor(processor_));
        std::string text;
        // Reserves 16 characters per leaf, for example 48 for three leaves.
        text.reserve(16 * leaves.Count);
        for (uint32_t i = 0; i < leaves.Count; ++i) text += NewCpuid(processor_, leaves.First + i, 1)->AsString();
        return text;
    }

private:
    const CpuidSource processor_;
};

class TProcessorName final : public Implements<IProcessorName> {
public:
    // The path is fixed here: every later AsString call uses the same path, even if the CPUID
    // source would now answer differently.
    explicit TProcessorName(const CpuidSource& processor)
        : processor_(processor), fromLookup_(LacksBrandString(processor)) {}

    // The brand string is trimmed and taken as it is, even when nothing is left of it; a
    // lookup's name is never empty and is taken unchanged.
    std::string AsString() override {
        if (!fromLookup_) return TrimPadding(NewProcessorNameDetect(processor_)->GetName());
        // The vendor is read again on each call to pick the lookup class.
        return NewProcessorLookup(ReadVendor(processor_), processor_)->GetName();
    }

    Ref<ICpuBoolean> GetFromLookup() override { return NewBoolean(fromLookup_); }

private:
    const CpuidSource processor_;
    const bool fromLookup_;
};

// Has no table: every processor gets the fallback text with the unknown vendor's prefix.
class TUnknownProcessorLookup final : public Implements<IProcessorLookup> {
public:
    explicit TUnknownProcessorLookup(const CpuidSource& processor) : processor_(processor) {}
    std::string GetName() override { return FallbackProcessorName(cvUnknown, processor_); }

private:
    const CpuidSource processor_;
};

}  // namespace

Ref<IProcessorName> NewProcessorName(const CpuidSource& processor) {
    return Make<IProcessorName, TProcessorName>(processor);
}

Ref<IProcessorLookup> NewProcessorNameDetect(const CpuidSource& processor) {
    return Make<IProcessorLookup, TProcessorNameDetect>(processor);
}

Ref<IProcessorLookup> NewUnknownProcessorLookup(const CpuidSource& processor) {
    return Make<IProcessorLookup, TUnknownProcessorLookup>(processor);
}

// cvUnknown, and any value not listed here, falls through to the unknown-vendor lookup after the
// switch.
Ref<IProcessorLookup> NewProcessorLookup(TCpuVendor vendor, const CpuidSource& processor) {
    switch (vendor) {
        case cvIntel: return NewIntelProcessorLookup(processor);
        case cvAmd: return NewAmdProcessorLookup(processor);
        case cvCyrix: return NewCyrixProcessorLookup(processor);
        case cvVia: return NewIdtProcessorLookup(processor);
        case cvNexGen: return NewNexGenProcessorLookup(processor);
        case cvUmc: return NewUmcProcessorLookup(processor);
        case cvRise: return NewRiseProcessorLookup(processor);
        case cvTransmeta: return NewTransmetaProcessorLookup(processor);
        case cvUnknown: break;
    }
    return NewUnknownProcessorLookup(processor);
}

TFamilyModelStepping ReadFamilyModelStepping(const CpuidSource& processor) {
    Ref<IProcessorSignature> signature = NewProcessorInformation(processor)->GetSignature();
    return {signature->GetFamily()->GetValue()->GetValue(), signature->GetModel()->GetValue()->GetValue(),
            signature->GetStepping()->GetValue()->GetValue()};
}

std::string FallbackProcessorName(TCpuVendor lookupVendor, const TFamilyModelStepping& signature) {
    // The translated short name is placed directly in front of the formatted signature text, with
    // no separator added here.
    return Translate(VendorInfo(lookupVendor).ShortName) +
           Format(Text(TextId::SignatureFormat), {signature.Family, signature.Model, signature.Stepping});
}

std::string FallbackProcessorName(TCpuVendor lookupVendor, const CpuidSource& processor) {
    return FallbackProcessorName(lookupVendor, ReadFamilyModelStepping(processor));
}

std::string LookupProcessorName(TCpuVendor lookupVendor, const CpuidSource& processor,
                                std::span<const TModelName> table) {
    // Read once; the same values serve both the row matching and the fallback.
    const TFamilyModelStepping signature = ReadFamilyModelStepping(processor);
    for (const TModelName& row : table) {
        if (row.Family != signature.Family) continue;
        const bool holds =
            row.Models == kAnyOtherModel || (signature.Model < 64 && ((row.Models >> signature.Model) & 1) != 0);
        if (!holds) continue;
        // A matching row without a name ends the search, so later rows of the family are never
        // reached and the fallback text is returned.
        if (!row.Name) break;
        return Translate(row.Name);
    }
    return FallbackProcessorName(lookupVendor, signature);
}

}  // namespace kv
