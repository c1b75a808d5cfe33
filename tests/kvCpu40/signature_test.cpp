/*
 * Checks how the processor signature object splits leaf-1 EAX into type, family, model and
 * stepping. It covers when the extended family and model bits are added, and how the brand
 * identifier is derived. Each test scripts CPUID leaves on a simulated machine, then asks kvCpu
 * for a processor and reads the decoded fields as number objects. The signature is read once when
 * the object is built. GetBrandId may read extended leaf 0x80000001 at call time. Asking for a
 * processor binds the call to it and leaves the affinity mask as it was before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kvCpu40/Signature.h"
#include "kvCpu40/kvCpu.h"
#include "tests/support/Machines.h"

namespace kv {
namespace {

// Leaf-0 answers whose first register, the highest standard leaf, is 1, so leaf 1 is in range. The
// other three registers carry the vendor that picks the brand-identifier rules.
constexpr TCpuidRegisters kIntel = {1, 0x756E6547, 0x6C65746E, 0x49656E69};
constexpr TCpuidRegisters kAmd = {1, 0x68747541, 0x444D4163, 0x69746E65};

// Unwraps the number object held by a decoded field.
uint32_t ValueOf(const Ref<ICpuSignatureInformation>& field) { return field->GetValue()->GetValue(); }
bool ExtendedOf(const Ref<ICpuSignatureInformation>& field) { return field->GetIsExtended()->GetValue(); }

// Family adds the extended family (bits 20-27) only when the base family is 15. Model adds the
// extended model (bits 16-19) shifted up four bits when the family is 6 or 15. The Extended flags
// report that a rule applies, not that its bits are nonzero, as 0x00000F29 shows. Example
// 0x0FFF3FFF: type 3, family 15 + 0xFF = 270, model 0xF + 0xF0 = 255, stepping 15. Example
// 0x00010676: model 7 + 0x10 = 23.
TEST(SignatureTest, DecodesBothExtensionRules) {
    auto machine = UseMachine(1, [](LeafTable& leaves, uint32_t) { leaves[0] = kIntel; });
    struct Case {
        uint32_t raw;
        uint32_t type, family, model, stepping;
        bool familyExtended, modelExtended;
    } cases[] = {
        {0x00000F29, 0, 15,  2,   9,  true,  true },
        {0x00100F42, 0, 16,  4,   2,  true,  true },
        {0x00020FB1, 0, 15,  43,  1,  true,  true },
        {0x00010676, 0, 6,   23,  6,  false, true },
        {0x000006F6, 0, 6,   15,  6,  false, true },
        {0x00000633, 0, 6,   3,   3,  false, true },
        {0x00000543, 0, 5,   4,   3,  false, false},
        {0x00FF0543, 0, 5,   4,   3,  false, false}, // the extension fields do not apply
        {0x00001633, 1, 6,   3,   3,  false, true },
        {0x0FFF3FFF, 3, 270, 255, 15, true,  true },
        {0xF000C000, 0, 0,   0,   0,  false, false}, // bits 14-15 and 28-31 are not used
    };
    for (const Case& c : cases) {
        // Only leaf 1 changes between cases. A new signature object is fetched each time because
        // the value is read once at construction.
        machine->Leaves(0)[1] = {c.raw, 0, 0, 0};
        Ref<IProcessorSignature> signature = kvCpu().GetProcessor(0)->GetSignature();
        SCOPED_TRACE(testing::Message() << std::hex << c.raw);
        EXPECT_EQ(signature->GetSignature()->GetValue(), c.raw);
        EXPECT_EQ(ValueOf(signature->GetProcessorType()), c.type);
        EXPECT_EQ(ValueOf(signature->GetFamily()), c.family);
        EXPECT_EQ(ValueOf(signature->GetModel()), c.model);
        EXPECT_EQ(ValueOf(signature->GetStepping()), c.stepping);
        EXPECT_EQ(ExtendedOf(signature->GetFamily()), c.familyExtended);
        EXPECT_EQ(ExtendedOf(signature->GetModel()), c.modelExtended);
        EXPECT_FALSE(ExtendedOf(signature->GetProcessorType()));
        EXPECT_FALSE(ExtendedOf(signature->GetStepping()));
        // The text prints the decoded family, model and stepping in decimal, so family 270 appears
        // as 270 and not as hex.
        EXPECT_EQ(signature->AsString(), "x86 Family " + std::to_string(c.family) + " Model " +
                                             std::to_string(c.model) + " Stepping " + std::to_string(c.stepping));
    }
}

// A field number past the known ones yields 0 and no extension. Given sfBrandId,
// NewCpuSignatureInformation returns the raw value unchanged and never marks it extended, even for
// a family-15 value like 0x00000F00.
TEST(SignatureTest, FieldValuesOutsideTheFieldsAndTheBrandIdentifierItself) {
    EXPECT_EQ(ValueOf(NewCpuSignatureInformation(0x00000F29, static_cast<TSignatureField>(7))), 0u);
    EXPECT_FALSE(ExtendedOf(NewCpuSignatureInformation(0x00000F29, static_cast<TSignatureField>(7))));
    EXPECT_EQ(ValueOf(NewCpuSignatureInformation(0xDEADBEEF, sfBrandId)), 0xDEADBEEFu);
    EXPECT_FALSE(ExtendedOf(NewCpuSignatureInformation(0x00000F00, sfBrandId)));
}

TEST(SignatureTest, SignatureIsReadOnceAtConstruction) {
    auto machine = UseMachine(1, [](LeafTable& leaves, uint32_t) {
        leaves[0] = kIntel;
        leaves[1] = {0x00000F29, 0, 0, 0};
    });
    // Clearing the log after the machine is set up makes the count cover the construction alone.
    machine->ClearLog();
    Ref<IProcessorSignature> signature = kvCpu().GetProcessor(0)->GetSignature();
    EXPECT_EQ(machine->CpuidCount(), 2u);  // the range check of leaf 1 and leaf 1
    machine->Leaves(0)[1] = {0x00000543, 0, 0, 0};
    EXPECT_EQ(signature->AsString(), "x86 Family 15 Model 2 Stepping 9");
    EXPECT_EQ(machine->CpuidCount(), 2u);
    // A new object picks up the changed leaf, while the old one keeps family 15.
    EXPECT_EQ(kvCpu().GetProcessor(0)->GetSignature()->AsString(), "x86 Family 5 Model 4 Stepping 3");
}

// The brand identifier is the low byte of leaf-1 EBX. When EBX is zero, only AMD with family
// exactly 15 and model 5 or 16 reads the whole EBX of leaf 0x80000001, and only if the extended
// range reaches that leaf. Model 4, family 16 and Intel give 0 without that read.
TEST(SignatureTest, BrandIdentifier) {
    const uint32_t kNone = 0xFFFFFFFF;  // no extended leaf 0x80000001
    struct Case {
        const char* what;
        TCpuidRegisters vendor;
        uint32_t eax, ebx;
        uint32_t extendedEbx;
        uint32_t brandId;
        bool readsExtendedLeaf;
    } cases[] = {
        {"Intel: low byte",                             kIntel, 0x00000673, 0x00010002, 0x1234,     2,          false},
        {"Intel family 15 model 5, EBX zero",           kIntel, 0x00000F50, 0,          0x1234,     0,          false},
        {"AMD 15/5, EBX set: low byte",                 kAmd,   0x00000F50, 0x12345678, 0x1234,     0x78,       false},
        {"AMD 15/5, EBX zero: leaf 0x80000001 whole",   kAmd,   0x00000F50, 0,          0x00ABCDEF, 0x00ABCDEF, true },
        {"AMD 15/16 by extended model",                 kAmd,   0x00010F00, 0,          0x5678,     0x5678,     true },
        {"AMD 15/5, leaf 0x80000001 missing",           kAmd,   0x00000F50, 0,          kNone,      0,          false},
        {"AMD 15/4: low byte",                          kAmd,   0x00000F40, 0x00000107, 0x1234,     7,          false},
        {"AMD 15/4, EBX zero",                          kAmd,   0x00000F40, 0,          0x1234,     0,          false},
        {"AMD family 16 (extended family 1), EBX zero", kAmd,   0x00100F50, 0,          0x1234,     0,          false},
    };
    for (const Case& c : cases) {
        auto machine = UseMachine(1, [&](LeafTable& leaves, uint32_t) {
            leaves[0] = c.vendor;
            leaves[1] = {c.eax, c.ebx, 0, 0};
            // A highest extended leaf of 0x80000000 leaves 0x80000001 out of range even though the
            // table still answers it.
            leaves[0x80000000] = {c.extendedEbx == kNone ? 0x80000000u : 0x80000001u, 0, 0, 0};
            leaves[0x80000001] = {0, c.extendedEbx, 0, 0};
        });
        Ref<IProcessorSignature> signature = kvCpu().GetProcessor(0)->GetSignature();
        // The log is cleared after construction, so the search below sees only the CPUID calls
        // made by GetBrandId.
        machine->ClearLog();
        Ref<ICpuSignatureInformation> brand = signature->GetBrandId();
        EXPECT_EQ(ValueOf(brand), c.brandId) << c.what;
        EXPECT_FALSE(ExtendedOf(brand)) << c.what;
        const auto& log = machine->Log();
        const bool read = std::find(log.begin(), log.end(), "cpuid 0x80000001 on 0") != log.end();
        EXPECT_EQ(read, c.readsExtendedLeaf) << c.what;
    }
}

// Processors 0 and 1 of a two-processor machine report different signatures.
TEST(SignatureTest, AnswersForTheProcessorItIsBoundTo) {
    // Processor 0 answers leaf 1 with 0x673 and processor 1 with 0x686, so the signature shows
    // which processor ran the read.
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        leaves[0] = kIntel;
        leaves[1] = {p == 0 ? 0x00000673u : 0x00000686u, 0, 0, 0};
    });
    struct Case {
        uint8_t asked;
        AffinityMask mask;
        uint32_t signature;
    } cases[] = {
        {0,   AffinityMask::FirstN(2), 0x673},
        {1,   AffinityMask::FirstN(2), 0x686},
        {5,   AffinityMask::FirstN(2), 0x673}, // a processor the machine lacks: processor 0
        {200, AffinityMask::Single(1), 0x686}, // not bound: whichever processor runs the call
        {200, AffinityMask::Single(0), 0x673},
    };
    for (const Case& c : cases) {
        machine->SetAffinity(c.mask);
        EXPECT_EQ(kvCpu().GetProcessor(c.asked)->GetSignature()->GetSignature()->GetValue(), c.signature)
            << "processor " << int(c.asked) << " mask " << c.mask.ToString();
        // After the call the mask set before it is in place again, so binding to a processor
        // undoes itself.
        EXPECT_EQ(machine->Affinity(), c.mask);
    }
}

}  // namespace
}  // namespace kv
