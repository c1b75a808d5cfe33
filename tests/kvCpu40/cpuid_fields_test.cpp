// Register fields: a field reads its own register of a leaf, and its bits only, up to the
// whole register.
#include <gtest/gtest.h>

#include "kvCpu40/cpuid/Fields.h"

namespace kv {
namespace {

using namespace fields;

TEST(CpuidFields, OwnRegisterAndBitsUpToTheWholeRegister) {
    // Haswell's level-1 data cache of leaf 4: EAX 0x1C004121, EBX 0x01C0003F, ECX 0x3F.
    const TCpuidRegisters cache{0x1C004121, 0x01C0003F, 0x0000003F, 0};
    EXPECT_EQ(leaf4::kCacheType.Of(cache), 1u);
    EXPECT_EQ(leaf4::kCacheLevel.Of(cache), 1u);
    EXPECT_EQ(leaf4::kSharingIdsLessOne.Of(cache), 1u);
    EXPECT_EQ(leaf4::kCoreIdsLessOne.Of(cache), 7u);
    EXPECT_EQ(leaf4::kWaysLessOne.Of(cache), 7u);
    EXPECT_EQ(leaf4::kLineBytesLessOne.Of(cache), 63u);
    EXPECT_EQ(leaf4::kSetsLessOne.Of(cache), 63u);
    // The top bits and a whole register, all ones.
    const TCpuidRegisters ones{~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(leaf1::kInitialApicId.Of(ones), 0xFFu);
    EXPECT_EQ(leaf4::kSetsLessOne.Of(ones), 0xFFFFFFFFu);
    EXPECT_EQ(leaf80000006::kLevel3SizeHalfMiB.Of(ones), 0x3FFFu);
    static_assert(leaf80000008::kVirtualBits.Of(0x00003027u) == 0x30);
}

}  // namespace
}  // namespace kv
