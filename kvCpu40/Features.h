// Feature flags: the feature table, the per-processor map of a feature set, the features
// and feature sets, and the per-processor entry point to them.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

// The feature sets, each one register of one leaf.
enum TCpuFeatureSetKind : uint8_t {
    fskNone = 0,              // always empty
    fskStandard = 1,          // leaf 1, EDX
    fskStandardExtended = 2,  // leaf 1, ECX
    fskExtended = 3,          // leaf 0x80000001, EDX
    fskPowerManagement = 4,   // leaf 0x80000007, EDX
};

// Bits of the standard set that the library itself reads.
inline constexpr uint8_t kStandardSerialNumber = 18;    // PSN
inline constexpr uint8_t kStandardHyperThreading = 28;  // HTT

// The vendor style of a table row; fstGeneric rows hold for every processor.
enum TFeatureStyle : uint8_t {
    fstGeneric = 0,
    fstIntel = 1,
    fstAmd = 2,
    fstCyrix = 3,
};

// One row of the feature table. The texts are constant English texts.
struct TFeatureDetail {
    uint8_t Bit;           // 0..31 in the set's register
    const char* Mnemonic;  // upper case
    const char* Description;
    TFeatureStyle Style;
    uint8_t Sets;  // bit k set: the row belongs to the set of kind k
};

// The bit position, row index or slot value that stands for "no feature".
inline constexpr uint8_t kNoFeature = 255;

// Sorted by bit; a feature is identified by its row index and searches take the first match.
extern const TFeatureDetail kFeatureTable[];

// The map of one feature set on one processor: which table row describes each bit.
class IFeatureSetDefinition : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{0B144673-3BB4-4A10-84C2-969305D9F1FD}");
    // The bit position 0..31 of a mnemonic (any case), or kNoFeature.
    virtual uint8_t IndexOf(const std::string& mnemonic) = 0;
    virtual Ref<ICpuNumber> GetCount() = 0;
};

// Builds the map at once.
Ref<IFeatureSetDefinition> NewFeatureSetDefinition(const CpuidSource& processor, TCpuFeatureSetKind kind);
// The row index held at a bit position 0..31, kNoFeature when the slot is empty.
// definition must have been made by NewFeatureSetDefinition.
uint8_t GetDetailIndex(IFeatureSetDefinition& definition, uint8_t bit);

class ICpuFeature : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{E9839DDC-FD8D-4D79-BF89-C85FE5F54EB2}");
    virtual uint8_t GetBitIndex() = 0;
    virtual std::string GetMnemonic() = 0;
    virtual std::string GetDescription() = 0;
    virtual Ref<ICpuBoolean> GetAvailable() = 0;
};

class ICpuFeatureSet : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{BE12A2FD-F96D-4754-BE17-90E0640E24AD}");
    virtual Ref<ICpuBoolean> GetAvailable() = 0;
    virtual Ref<ICpuNumber> GetCount() = 0;
    virtual Ref<ICpuFeature> GetFeature(uint8_t index) = 0;
    virtual Ref<ICpuFeature> GetFeatureByName(const std::string& mnemonic) = 0;
};

class IProcessorFeatures : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{9984FB6A-0598-4535-A5DB-0B3E07C3F179}");
    virtual Ref<ICpuFeatureSet> GetStandard() = 0;
    virtual Ref<ICpuFeatureSet> GetStandardExtended() = 0;
    virtual Ref<ICpuFeatureSet> GetExtended() = 0;
    virtual Ref<ICpuFeatureSet> GetPowerManagement() = 0;
    virtual Ref<ICpuFeature> GetFeatureByName(const std::string& mnemonic) = 0;
};

// The feature described by a table row, taken from the set of kind.
Ref<ICpuFeature> NewCpuFeature(const CpuidSource& processor, uint8_t row, TCpuFeatureSetKind kind);
// "RES", "Reserved or unused", bit kNoFeature, never available.
Ref<ICpuFeature> NewUnknownFeature();
Ref<ICpuFeatureSet> NewCpuFeatureSet(const CpuidSource& processor, TCpuFeatureSetKind kind);
Ref<IProcessorFeatures> NewProcessorFeatures(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
