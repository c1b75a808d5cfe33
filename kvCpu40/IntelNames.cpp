// The name of an Intel processor without a brand string: first by its brand index, then by
// family and model, where the level-2 size, the processor type and the serial-number
// feature tell the variants of one model apart.
#include <string>

#include "kvCpu40/Cache.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Features.h"
#include "kvCpu40/ProcessorName.h"
#include "kvCpu40/Signature.h"
#include "kvCpu40/Strings.h"

namespace kv {

namespace {

// ---- Brand index (leaf 1 EBX bits 0-7) ----

// A name, or a choice between two names by the raw signature (leaf 1 EAX).
enum class SignatureTest : uint8_t {
    None,   // Name always
    Equal,  // Name when the signature equals Signature, otherwise Other
    Below,  // Name when the signature is below Signature, otherwise Other
};

struct BrandRow {
    uint8_t BrandIndex;
    const char* Name;
    SignatureTest Test;
    uint32_t Signature;
    const char* Other;
};

// Brand indexes 0, 5, 13 and above 15 name nothing.
constexpr BrandRow kBrandTable[] = {
    {1,  "Intel Celeron",            SignatureTest::None,  0,     nullptr                  },
    {2,  "Intel Pentium III",        SignatureTest::None,  0,     nullptr                  },
    {3,  "Intel Celeron",            SignatureTest::Equal, 0x6B1, "Intel Pentium III Xeon" },
    {4,  "Intel Pentium III",        SignatureTest::None,  0,     nullptr                  },
    {6,  "Intel Mobile Pentium III", SignatureTest::None,  0,     nullptr                  },
    {7,  "Intel Mobile Celeron",     SignatureTest::None,  0,     nullptr                  },
    {8,  "Intel Pentium 4",          SignatureTest::Below, 0xF13, "Intel Geniune Processor"},
    {9,  "Intel Pentium 4",          SignatureTest::Below, 0xF13, "Intel Geniune Processor"},
    {10, "Intel Celeron",            SignatureTest::None,  0,     nullptr                  },
    {11, "Intel Xeon MP",            SignatureTest::Below, 0xF13, "Intel Xeon"             },
    {12, "Intel Xeon MP",            SignatureTest::None,  0,     nullptr                  },
    {14, "Intel Xeon",               SignatureTest::Below, 0xF13, "Intel Mobile Pentium 4" },
    {15, "Intel Mobile Celeron",     SignatureTest::None,  0,     nullptr                  },
};

// ---- Family and model ----

// What else a family-6 row asks before it names the processor. The rows of one model are
// tested in table order and the first whose condition holds names the processor.
enum class Condition : uint8_t {
    Always,
    TypeOne,                // processor type 1
    Level2Below128K,        // level-2 size below 0x20000
    Level2Below1M,          // level-2 size below 0x100000
    Level2Below128KSerial,  // level-2 size below 0x20000 and the serial-number feature present
};

struct ModelRow {
    uint8_t Family;
    uint8_t Model;
    Condition When;
    const char* Name;
};

// A family listed here with no row for the model, and a family not listed, give the
// fallback text.
constexpr ModelRow kModelTable[] = {
    {4, 4, Condition::Always,                "Intel 80486SX"             },
    {4, 7, Condition::Always,                "Intel 80486DX2"            },
    {4, 8, Condition::Always,                "Intel 80486DX4"            },
    {5, 0, Condition::Always,                "Intel Pentium"             },
    {5, 1, Condition::Always,                "Intel Pentium"             },
    {5, 2, Condition::Always,                "Intel Pentium"             },
    {5, 3, Condition::Always,                "Intel Pentium Overdrive"   },
    {5, 4, Condition::Always,                "Intel Pentium MMX"         },
    {5, 7, Condition::Always,                "Intel Pentium"             },
    {6, 0, Condition::Always,                "Intel Pentium Pro"         },
    {6, 1, Condition::Always,                "Intel Pentium Pro"         },
    {6, 3, Condition::TypeOne,               "Intel Pentium II Overdrive"},
    {6, 3, Condition::Always,                "Intel Pentium II"          },
    {6, 5, Condition::Level2Below128K,       "Intel Celeron"             },
    {6, 5, Condition::Level2Below1M,         "Intel Pentium II"          },
    {6, 5, Condition::Always,                "Intel Pentium II Xeon"     },
    {6, 6, Condition::Level2Below128KSerial, "Intel Mobile Celeron"      },
    {6, 6, Condition::Level2Below128K,       "Intel Celeron"             },
    {6, 6, Condition::Always,                "Intel Mobile Pentium II"   },
    {6, 7, Condition::Level2Below1M,         "Intel Pentium III"         },
    {6, 7, Condition::Always,                "Intel Pentium III Xeon"    },
};

// The family whose rows depend on the level-2 size; it is read once for every model.
constexpr uint32_t kLevel2Family = 6;
constexpr uint32_t k128K = 0x20000;
constexpr uint32_t k1M = 0x100000;
constexpr uint8_t kSerialNumberBit = 18;

class TIntelProcessorLookup final : public Implements<IProcessorLookup> {
public:
    explicit TIntelProcessorLookup(const CpuidSource& processor) : processor_(processor) {}

    std::string GetName() override {
        Ref<IProcessorSignature> signature = NewProcessorInformation(processor_)->GetSignature();
        std::string name = ByBrandIndex(*signature);
        if (!name.empty()) return name;
        return ByFamilyAndModel(*signature);
    }

private:
    static uint32_t FieldValue(const Ref<ICpuSignatureInformation>& field) { return field->GetValue()->GetValue(); }

    static std::string ByBrandIndex(IProcessorSignature& signature) {
        const uint32_t brandIndex = FieldValue(signature.GetBrandId());
        const uint32_t raw = signature.GetSignature()->GetValue();
        for (const BrandRow& row : kBrandTable) {
            if (row.BrandIndex != brandIndex) continue;
            switch (row.Test) {
                case SignatureTest::None: return Translate(row.Name);
                case SignatureTest::Equal: return Translate(raw == row.Signature ? row.Name : row.Other);
                case SignatureTest::Below: return Translate(raw < row.Signature ? row.Name : row.Other);
            }
        }
        return {};
    }

    std::string ByFamilyAndModel(IProcessorSignature& signature) const {
        // The signature read for the brand index serves the fallback text too.
        const TFamilyModelStepping read{FieldValue(signature.GetFamily()), FieldValue(signature.GetModel()),
                                        FieldValue(signature.GetStepping())};
        const uint32_t level2 = read.Family == kLevel2Family ? Level2Size() : 0;
        for (const ModelRow& row : kModelTable) {
            if (row.Family != read.Family || row.Model != read.Model) continue;
            if (Holds(row.When, signature, level2)) return Translate(row.Name);
        }
        return FallbackProcessorName(cvIntel, read);
    }

    bool Holds(Condition condition, IProcessorSignature& signature, uint32_t level2) const {
        switch (condition) {
            case Condition::Always: return true;
            case Condition::TypeOne: return FieldValue(signature.GetProcessorType()) == 1;
            case Condition::Level2Below128K: return level2 < k128K;
            case Condition::Level2Below1M: return level2 < k1M;
            case Condition::Level2Below128KSerial: return level2 < k128K && HasSerialNumber();
        }
        return false;
    }

    uint32_t Level2Size() const {
        return NewProcessorInformation(processor_)->GetCache()->GetLevel2()->GetSize()->GetValue();
    }

    bool HasSerialNumber() const {
        return NewProcessorInformation(processor_)
            ->GetFeatures()
            ->GetStandard()
            ->GetFeature(kSerialNumberBit)
            ->GetAvailable()
            ->GetValue();
    }

    const CpuidSource processor_;
};

}  // namespace

Ref<IProcessorLookup> NewIntelProcessorLookup(const CpuidSource& processor) {
    return Make<IProcessorLookup, TIntelProcessorLookup>(processor);
}

}  // namespace kv
