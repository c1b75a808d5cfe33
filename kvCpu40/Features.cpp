/*
 * Describes the CPUID feature bits and answers which of them the processor reports. Each feature
 * set kind (standard, standard extended, extended, power management) gets a definition that maps
 * the 32 register bits to rows of kFeatureTable. Generic rows are placed first and the vendor
 * style's rows then overwrite them. A feature set looks features up through its definition, by bit
 * or by mnemonic, and builds a TCpuFeature that runs the CPUID leaf and tests its bit, or returns
 * the one shared unknown feature when no row fits. Every object reaches vendor, signature and
 * CPUID data through a new facade for its processor.
 */
#include "kvCpu40/Features.h"

#include <array>
#include <string_view>

#include "kvCpu40/CpuidLevels.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Signature.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/Vendor.h"

namespace kv {

namespace {

// Set masks of the rows: bit k stands for the set of kind k.
constexpr uint8_t kS = 1u << fskStandard;
// Each mask bit is 1 << kind, so a uint8_t row mask holds kinds 0 to 7 only; InSets keeps to that
// range.
constexpr uint8_t kSx = 1u << fskStandardExtended;
constexpr uint8_t kX = 1u << fskExtended;
constexpr uint8_t kPm = 1u << fskPowerManagement;

}  // namespace

// Sorted by bit. Rows of a vendor style reuse bit positions of the generic rows and
// replace them on that vendor's processors. The texts are the library's own, as they stand.
const TFeatureDetail kFeatureTable[] = {
    {0,  "FPU",    "Floating point unit",                           fstGeneric, kS | kX},
    {0,  "TS",     "Temperature Sensor",                            fstAmd,     kPm    },
    {1,  "VME",    "Virtual mode extension",                        fstGeneric, kS | kX},
    {1,  "FID",    "Frequency Id Control",                          fstAmd,     kPm    },
    {2,  "DE",     "Debugging extensions",                          fstGeneric, kS | kX},
    {2,  "VID",    "Voltage Id Control",                            fstAmd,     kPm    },
    {3,  "PSE",    "Page size extension",                           fstGeneric, kS | kX},
    {3,  "TPP",    "Thermal Trip",                                  fstAmd,     kPm    },
    {4,  "TSC",    "Time stamp counter",                            fstGeneric, kS | kX},
    {4,  "TM",     "Thermal monitor support",                       fstAmd,     kPm    },
    {5,  "MSR",    "Machine specific registers",                    fstGeneric, kS | kX},
    {5,  "STC",    "Software Thermal Control",                      fstAmd,     kPm    },
    {6,  "PAE",    "Physical address exception",                    fstGeneric, kS | kX},
    {7,  "MCE",    "Machine check exception",                       fstGeneric, kS | kX},
    {7,  "EST",    "Enhanced SpeedStep Technology",                 fstGeneric, kSx    },
    {8,  "CX8",    "CMPXCHG8 instrucion support",                   fstGeneric, kS | kX},
    {8,  "TM2",    "Thermal Monitor 2",                             fstGeneric, kSx    },
    {9,  "APIC",   "APIC hardware support",                         fstGeneric, kS | kX},
    {10, "CID",    "Context Id",                                    fstGeneric, kSx    },
    {11, "SEP",    "Fast system call",                              fstGeneric, kS | kX},
    {12, "MTRR",   "Memory type range registers",                   fstGeneric, kS | kX},
    {13, "PGE",    "Page global enable",                            fstGeneric, kS | kX},
    {14, "MCA",    "Machine check architecture",                    fstGeneric, kS | kX},
    {15, "CMOV",   "Conditional move support",                      fstGeneric, kS | kX},
    {16, "PAT",    "Page attribute table",                          fstGeneric, kS | kX},
    {17, "PSE36",  "36-bit page size extension",                    fstGeneric, kS     },
    {18, "PSN",    "Processor serial number",                       fstGeneric, kS     },
    {19, "CLFSH",  "CLFLUSH instruction support",                   fstGeneric, kS | kX},
    {19, "MP",     "Multi processor enabled",                       fstAmd,     kX     },
    {20, "NX",     "No Execute Page Protections",                   fstAmd,     kX     },
    {20, "NX",     "No Execute Page Protections",                   fstCyrix,   kX     },
    {21, "DTES",   "Debug trace and EMON store MSR",                fstGeneric, kS     },
    {22, "ACPI",   "Thermal monitor and software controlled clock", fstGeneric, kS     },
    {22, "MMX+",   "Extended MMX architecture",                     fstAmd,     kX     },
    {23, "MMX",    "MMX architecture support",                      fstGeneric, kS | kX},
    {24, "FXSR",   "Fast floating point save",                      fstGeneric, kS | kX},
    {24, "MMX+",   "Extended MMX architecture",                     fstCyrix,   kX     },
    {25, "SSE",    "Streaming SIMD instruction support",            fstGeneric, kS     },
    {26, "SSE2",   "Streaming SIMD extensions 2",                   fstGeneric, kS     },
    {27, "SS",     "Self snoop",                                    fstGeneric, kS     },
    {28, "HTT",    "Hyper-Threading technology",                    fstGeneric, kS     },
    {29, "TM",     "Thermal monitor support",                       fstGeneric, kS     },
    {29, "LM",     "AA-64 Long mode",                               fstAmd,     kX     },
    {29, "LM",     "AA-64 Long mode",                               fstCyrix,   kX     },
    {30, "IA-64",  "IA-64",                                         fstGeneric, kS     },
    {30, "3DNOW+", "Extended 3DNow! extensions",                    fstAmd,     kX     },
    {31, "SBF",    "Signal break on FERR",                          fstGeneric, kS     },
    {31, "3DNOW",  "3DNow! extensions",                             fstAmd,     kX     },
};

namespace {

// Returned for any bit without a row in the set, and for names that match nothing.
constexpr const char* kUnknownMnemonic = "RES";
constexpr const char* kUnknownDescription = "Reserved or unused";

// The descriptions in the user's language, translated once.
const std::string& Description(uint8_t row) {
    // Built on first call under the language's one-time static initialisation, so later calls only
    // index. Indexed by table row, so row must be below the table's size.
    static const std::array<std::string, std::size(kFeatureTable)> translated = [] {
        std::array<std::string, std::size(kFeatureTable)> texts;
        for (size_t i = 0; i < texts.size(); ++i) texts[i] = Translate(kFeatureTable[i].Description);
        return texts;
    }();
    return translated[row];
}

// Only the ASCII letters a to z change, whatever the locale, so mnemonics match case-insensitively
// only in ASCII.
std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The kind <= 7 test keeps the shift inside the eight bits of a mask, so any larger kind belongs
// to no set.
bool InSets(uint8_t sets, TCpuFeatureSetKind kind) { return kind <= 7 && (sets >> kind) & 1u; }

class TFeatureSetDefinition final : public Implements<IFeatureSetDefinition> {
public:
    // Example: a generic-style extended set fills 19 slots. AMD style adds bits 20, 22, 29, 30 and
    // 31 and replaces bit 19, giving 24. Cyrix style adds bits 20 and 29 and replaces FXSR at bit
    // 24 with MMX+, giving 21. A generic standard set fills 30 slots, leaving bits 10 and 20
    // empty.
    TFeatureSetDefinition(const CpuidSource& processor, TCpuFeatureSetKind kind)
        : processor_(processor),
          kind_(kind),
          style_(NewProcessorInformation(processor)->GetVendor()->GetFeatureStyle()) {
        // Empty slots must be marked before Place runs, since Place only writes the slots its rows
        // name.
        rows_.fill(kNoFeature);
        // Generic rows first, then the rows of the vendor's own style over them.
        Place(fstGeneric);
        if (style_ != fstGeneric) Place(style_);
        // The count is taken once, after both passes, so a slot overwritten by the vendor's row
        // counts once.
        for (uint8_t row : rows_)
            if (row != kNoFeature) ++count_;
    }

    // Returns a bit position in 0..31, or kNoFeature. Only the AMD and Cyrix styles have special
    // cases here; every other name is looked up among the set's filled slots.
    uint8_t IndexOf(const std::string& mnemonic) override {
        const std::string upper = AsciiUpper(mnemonic);
        uint8_t result = kNoFeature;
        // The vendor and signature are read again through a new facade at each call, not from
        // style_.
        Ref<IProcessorInformation> processor = NewProcessorInformation(processor_);
        Ref<IProcessorVendor> vendor = processor->GetVendor();
        const uint8_t style = vendor->GetFeatureStyle();
        if (style == fstAmd || style == fstCyrix) {
            // Positions these vendors report a feature at, whatever the set holds there.
            const TCpuVendor id = vendor->GetVendor();
            // Example: on an AMD processor "mmx+" becomes "MMX+" and yields 22 in every set kind.
            // In a standard set, bit 22 holds the ACPI row, so the feature built from that
            // position is ACPI.
            if (upper == "MMX+") {
                if (id == cvAmd)
                    result = 22;
                else if (id == cvCyrix)
                    result = 24;
            } else if (upper == "PGE") {
                // Family 5 model 0 only; other AMD models fall through to the slot search.
                if (id == cvAmd) {
                    Ref<IProcessorSignature> signature = processor->GetSignature();
                    if (signature->GetFamily()->GetValue()->GetValue() == 5 &&
                        signature->GetModel()->GetValue()->GetValue() == 0)
                        result = 9;
                }
            } else if (upper == "SEP") {
                // Family 6 AMD only, whatever the model.
                if (id == cvAmd && processor->GetSignature()->GetFamily()->GetValue()->GetValue() == 6) result = 10;
            }
        }
        // Positions chosen above are at most 24, so they bypass the slot search.
        if (result > 48) {
            // An empty slot compares as the empty text.
            for (uint8_t bit = 0; bit < 32; ++bit) {
                // The lowest matching bit wins. Only slots of this set's kind take part, so a
                // mnemonic that sits in another set is not found here.
                if (upper == SlotMnemonic(bit)) {
                    result = bit;
                    break;
                }
            }
        }
        return result;
    }

    // The number of filled slots for this kind and vendor style, whether or not the processor
    // supports the set's leaf.
    Ref<ICpuNumber> GetCount() override { return NewNumber(static_cast<uint32_t>(count_)); }

    // Bits past 31 give kNoFeature rather than reading beyond rows_.
    uint8_t DetailIndex(uint8_t bit) const { return bit < rows_.size() ? rows_[bit] : kNoFeature; }

private:
    // A later row at the same bit and style replaces an earlier one. Rows of other styles, or
    // outside this set's kind, are skipped.
    void Place(uint8_t style) {
        for (size_t row = 0; row < std::size(kFeatureTable); ++row) {
            const TFeatureDetail& detail = kFeatureTable[row];
            if (detail.Style == style && InSets(detail.Sets, kind_)) rows_[detail.Bit] = static_cast<uint8_t>(row);
        }
    }

    // Empty slots give an empty view, which matches only an empty name.
    std::string_view SlotMnemonic(uint8_t bit) const {
        return rows_[bit] == kNoFeature ? std::string_view() : std::string_view(kFeatureTable[rows_[bit]].Mnemonic);
    }

    const CpuidSource processor_;
    const TCpuFeatureSetKind kind_;
    // Fixed at construction; IndexOf reads the vendor anew instead.
    const uint8_t style_;  // the vendor's feature style, read once here
    // Table row index per bit. The table's 48 rows fit in uint8_t.
    std::array<uint8_t, 32> rows_;
    // The number of rows_ entries that are not kNoFeature.
    int32_t count_ = 0;
};

// Holds a table row, not a bit, so the mnemonic and description come straight from that row.
class TCpuFeature final : public Implements<ICpuFeature> {
public:
    TCpuFeature(const CpuidSource& processor, uint8_t row, TCpuFeatureSetKind kind)
        : processor_(processor), row_(row), kind_(kind) {}

    uint8_t GetBitIndex() override { return kFeatureTable[row_].Bit; }
    std::string GetMnemonic() override { return kFeatureTable[row_].Mnemonic; }
    std::string GetDescription() override { return Description(row_); }

    // Example: an extended feature reads EDX of leaf 0x80000001; a standard extended one reads ECX
    // of leaf 1; standard reads EDX of leaf 1.
    Ref<ICpuBoolean> GetAvailable() override {
        const uint32_t leaf = kind_ == fskExtended ? 0x80000001u : kind_ == fskPowerManagement ? 0x80000007u : 1u;
        Ref<ICpuid> cpuid = NewCpuid(processor_, leaf, 1);
        // The register is chosen by set kind only, so both standard kinds share leaf 1 and differ
        // in register alone.
        const uint32_t value = (kind_ == fskStandardExtended ? cpuid->GetEcx() : cpuid->GetEdx())->GetValue();
        // The executor runs the leaf only after its own support check and reads zeros
        // otherwise, so a set bit already means the leaf is supported: asking again would
        // only repeat that check.
        return NewBoolean((value >> GetBitIndex()) & 1u);
    }

private:
    const CpuidSource processor_;
    const uint8_t row_;
    const TCpuFeatureSetKind kind_;
};

// Its bit index is kNoFeature and it always reports unavailable, so callers can test it like any
// other feature.
class TUnknownFeature final : public Implements<ICpuFeature> {
public:
    uint8_t GetBitIndex() override { return kNoFeature; }
    std::string GetMnemonic() override { return kUnknownMnemonic; }
    std::string GetDescription() override { return Translate(kUnknownDescription); }
    Ref<ICpuBoolean> GetAvailable() override { return NewBoolean(false); }
};

class TCpuFeatureSet final : public Implements<ICpuFeatureSet> {
public:
    // The definition is built once per set, which fixes the vendor style for the set's lifetime.
    TCpuFeatureSet(const CpuidSource& processor, TCpuFeatureSetKind kind)
        : processor_(processor), kind_(kind), definition_(NewFeatureSetDefinition(processor, kind)) {}

    // Only the level that holds the set's leaf is read.
    Ref<ICpuBoolean> GetAvailable() override {
        // fskNone, and any kind outside the four, report unavailable.
        switch (kind_) {
            case fskStandard:
            case fskStandardExtended: return NewBoolean(MaxLeaf(clStandard) >= 1u);
            case fskExtended: return NewBoolean(MaxLeaf(clExtended) >= 0x80000001u);
            case fskPowerManagement: return NewBoolean(MaxLeaf(clExtended) >= 0x80000007u);
            case fskNone: break;
        }
        return NewBoolean(false);
    }

    // A set whose leaf is above the processor's maximum counts 0, although its definition may hold
    // rows.
    Ref<ICpuNumber> GetCount() override {
        return NewNumber(GetAvailable()->GetValue() ? definition_->GetCount()->GetValue() : 0u);
    }

    // index is a bit position, not a row. Empty slots and bits past 31 give the shared unknown
    // feature.
    Ref<ICpuFeature> GetFeature(uint8_t index) override {
        const uint8_t row = GetDetailIndex(*definition_, index);
        if (row == kNoFeature) return NewUnknownFeature();
        return NewCpuFeature(processor_, row, kind_);
    }

    // A special-case position from IndexOf is resolved through the set's own slots. If that slot
    // is empty, the result is the unknown feature.
    Ref<ICpuFeature> GetFeatureByName(const std::string& mnemonic) override {
        const uint8_t bit = definition_->IndexOf(mnemonic);
        if (bit == kNoFeature) return NewUnknownFeature();
        return GetFeature(bit);
    }

private:
    // Builds a new facade and CPUID object on every call; GetAvailable and GetCount therefore
    // query again each time.
    uint32_t MaxLeaf(TCpuidLevel level) const {
        Ref<IProcessorCpuid> cpuid = NewProcessorInformation(processor_)->GetCpuid();
        return (level == clStandard ? cpuid->GetStandard() : cpuid->GetExtended())->GetMaxLeaf()->GetValue();
    }

    const CpuidSource processor_;
    const TCpuFeatureSetKind kind_;
    const Ref<IFeatureSetDefinition> definition_;
};

class TProcessorFeatures final : public Implements<IProcessorFeatures> {
public:
    explicit TProcessorFeatures(const CpuidSource& processor) : processor_(processor) {}

    // Each call builds a new set and definition, reading the vendor anew.
    Ref<ICpuFeatureSet> GetStandard() override { return NewCpuFeatureSet(processor_, fskStandard); }
    Ref<ICpuFeatureSet> GetStandardExtended() override { return NewCpuFeatureSet(processor_, fskStandardExtended); }
    Ref<ICpuFeatureSet> GetExtended() override { return NewCpuFeatureSet(processor_, fskExtended); }
    Ref<ICpuFeatureSet> GetPowerManagement() override { return NewCpuFeatureSet(processor_, fskPowerManagement); }

    // The set of the first table row with this mnemonic, whatever the row's vendor style;
    // the lowest kind among the row's sets.
    Ref<ICpuFeature> GetFeatureByName(const std::string& mnemonic) override {
        // Example: "tm" first matches the AMD row at bit 4, so the power management set is
        // searched. "NX" first matches the AMD row at bit 20, so the extended set is searched, on
        // any vendor.
        const std::string upper = AsciiUpper(mnemonic);
        // Stays fskNone for a name in no row; the set built from it reports unavailable.
        TCpuFeatureSetKind kind = fskNone;
        for (const TFeatureDetail& detail : kFeatureTable) {
            if (upper != detail.Mnemonic) continue;
            for (TCpuFeatureSetKind k : {fskStandard, fskStandardExtended, fskExtended, fskPowerManagement}) {
                if ((detail.Sets >> k) & 1u) {
                    kind = k;
                    break;
                }
            }
            // Only the first matching row decides the kind; later rows with the same mnemonic are
            // ignored.
            break;
        }
        return NewCpuFeatureSet(processor_, kind)->GetFeatureByName(mnemonic);
    }

private:
    const CpuidSource processor_;
};

}  // namespace

// Definitions are made only here, which GetDetailIndex's downcast relies on.
Ref<IFeatureSetDefinition> NewFeatureSetDefinition(const CpuidSource& processor, TCpuFeatureSetKind kind) {
    return Make<IFeatureSetDefinition, TFeatureSetDefinition>(processor, kind);
}

// The definition passed in must come from NewFeatureSetDefinition; any other implementation breaks
// the static_cast.
uint8_t GetDetailIndex(IFeatureSetDefinition& definition, uint8_t bit) {
    return static_cast<TFeatureSetDefinition&>(definition).DetailIndex(bit);
}

// row must be a valid kFeatureTable index; TCpuFeature indexes the table with it unchecked.
Ref<ICpuFeature> NewCpuFeature(const CpuidSource& processor, uint8_t row, TCpuFeatureSetKind kind) {
    return Make<ICpuFeature, TCpuFeature>(processor, row, kind);
}

// The unknown feature holds nothing: one object stands for every bit without a feature.
Ref<ICpuFeature> NewUnknownFeature() {
    // Created once and shared by every caller, since it has no per-processor state.
    static const Ref<ICpuFeature> kUnknown = Make<ICpuFeature, TUnknownFeature>();
    return kUnknown;
}

// The set builds its own definition from the same processor and kind.
Ref<ICpuFeatureSet> NewCpuFeatureSet(const CpuidSource& processor, TCpuFeatureSetKind kind) {
    return Make<ICpuFeatureSet, TCpuFeatureSet>(processor, kind);
}

// Keeps only the processor; each set and feature is built on request.
Ref<IProcessorFeatures> NewProcessorFeatures(const CpuidSource& processor) {
    return Make<IProcessorFeatures, TProcessorFeatures>(processor);
}

}  // namespace kv
