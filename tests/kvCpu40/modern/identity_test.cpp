// The maker and the family, model and stepping every modern decoder starts from.
#include <gtest/gtest.h>

#include "kvCpu40/cpuid/FlagTable.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/Ranges.h"
#include "tests/support/VendorLeaf.h"

namespace kv::modern {
namespace {

TEST(ModernIdentity, MakerFromTheVendorString) {
    const struct {
        const char* vendor;
        Maker maker;
    } cases[] = {
        {"GenuineIntel", Maker::Intel    },
        {"AuthenticAMD", Maker::Amd      },
        {"HygonGenuine", Maker::Hygon    },
        {"CentaurHauls", Maker::Centaur  },
        {"  Shanghai  ", Maker::Zhaoxin  },
        {"CyrixInstead", Maker::Cyrix    },
        {"GenuineTMx86", Maker::Transmeta},
        {"AMDisbetter!", Maker::Amd      },
        {"GenuineIotel", Maker::Unknown  },
    };
    for (const auto& c : cases) EXPECT_EQ(Identify(SignedProcessor(c.vendor, 0)).maker, c.maker) << c.vendor;
}

TEST(ModernIdentity, ExtendedFamilyAndModel) {
    const struct {
        uint32_t eax;
        Signature expected;
    } cases[] = {
        {0x000306C3, {6, 0x3C, 3}   }, // Haswell: extended model from family 6 on
        {0x00870F10, {0x17, 0x71, 0}}, // Zen 2: family 15 + 8
        {0x00000F29, {15, 2, 9}     }, // NetBurst: no extended family
        {0x00010580, {5, 8, 0}      }, // before family 6 the extended model is not added
    };
    for (const auto& c : cases)
        EXPECT_EQ(Identify(SignedProcessor("GenuineIntel", c.eax)).signature, c.expected) << std::hex << c.eax;
}

TEST(ModernIdentity, ExtendedRangeOnlyWhenItAnswersWithinItself) {
    LeafTable capture = SignedProcessor("GenuineIntel", 0);
    EXPECT_EQ(Identify(capture).maxExtendedLeaf, 0u);
    capture[0x80000000] = TCpuidRegisters{0x80000008, 0, 0, 0};
    EXPECT_EQ(Identify(capture).maxExtendedLeaf, 0x80000008u);
    capture[0x80000000] = TCpuidRegisters{0x00000D00, 0, 0, 0};  // an old processor echoing leaf data
    EXPECT_EQ(Identify(capture).maxExtendedLeaf, 0u);
}

// A range's base leaf announces a valid highest leaf only within 0xFFFF of itself.
TEST(ModernIdentity, RangeValidWithinItsSpan) {
    const struct {
        uint32_t base;
        uint32_t eax;
        bool valid;
    } cases[] = {
        {kExtendedBaseLeaf, 0x80000000, true },
        {kExtendedBaseLeaf, 0x8000FFFF, true },
        {kExtendedBaseLeaf, 0x80010000, false},
        {kExtendedBaseLeaf, 0x7FFFFFFF, false},
        {kCentaurBaseLeaf,  0xC0000004, true },
        {kCentaurBaseLeaf,  0x80000008, false}, // a processor answering with the extended range
        {kStandardBaseLeaf, 0x0000FFFF, true },
        {kStandardBaseLeaf, 0x00010000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RangeOf(c.base, c.eax).valid, c.valid) << std::hex << c.base << " " << c.eax;
        EXPECT_EQ(RangeOf(c.base, c.eax).highest, c.eax);
    }
    LeafTable capture = SignedProcessor("CentaurHauls", 0);
    capture[kCentaurBaseLeaf] = TCpuidRegisters{0xC0000004, 0, 0, 0};
    EXPECT_EQ(Identify(capture).maxCentaurLeaf, 0xC0000004u);
    capture[kCentaurBaseLeaf] = TCpuidRegisters{0x80000008, 0, 0, 0};
    EXPECT_EQ(Identify(capture).maxCentaurLeaf, 0u);
}

// Bit 22 of 0x80000001 ECX means topology extensions on AMD and Hygon only.
TEST(ModernIdentity, TopologyExtensionsOnlyForAmdAndHygon) {
    for (const char* vendor : {"AuthenticAMD", "HygonGenuine", "GenuineIntel"}) {
        LeafTable capture = SignedProcessor(vendor, 0);
        capture[0x80000001] = TCpuidRegisters{0, 0, 1u << 22, 0};
        EXPECT_FALSE(HasFlag(capture, Identify(capture), Flag::TopologyExtensions)) << vendor << ": no extended range";
        capture[0x80000000] = TCpuidRegisters{0x80000001, 0, 0, 0};
        EXPECT_EQ(HasFlag(capture, Identify(capture), Flag::TopologyExtensions), std::string(vendor) != "GenuineIntel")
            << vendor;
    }
}

}  // namespace
}  // namespace kv::modern
