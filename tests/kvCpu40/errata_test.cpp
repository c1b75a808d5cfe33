/*
 * Tests the errata and usage objects that kvCpu() hands out for a processor, with the platform set
 * through UsePlatform or UseCpu. The FDIV check divides on the host and makes no query of the
 * simulated machine. The AMD check matches vendor AMD and signature 0x630 exactly, and asks for
 * the vendor before the signature. Usage is 0 for every processor number tried, including ones
 * beyond the machine.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kvCpu40/Errata.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/capabilities_fixture.h"

namespace kv {
namespace {

using namespace kv::testing;

// scripts/test.sh also runs this built with fused multiply-add available
// (-march=x86-64-v3), where a check whose steps the compiler may fuse reports a flaw.
TEST(ErrataTest, SoundDividerHasNoFdivFlaw) {
    UsePlatform(nullptr);
    EXPECT_FALSE(kvCpu().GetProcessor(0)->GetErrata()->HasFdivFlaw()->GetValue());
    // The check divides on this processor whatever machine the library is looking at.
    auto machine = UseCpu({.Vendor = kAmd, .Signature = 0x630}, 2);
    machine->ClearLog();
    EXPECT_FALSE(kvCpu().GetProcessor(1)->GetErrata()->HasFdivFlaw()->GetValue());
    // An empty log shows the check queried nothing on the simulated machine.
    EXPECT_TRUE(machine->Log().empty());
}

TEST(ErrataTest, AmdFamily6Model3Stepping0) {
    struct Case {
        const char* vendor;
        uint32_t signature;
        // Changing the stepping, model or family of 0x630, or changing the vendor, each makes the
        // result false.
        bool expected;
    } cases[] = {
        {kAmd,          0x630, true },
        {kAmd,          0x631, false},
        {kAmd,          0x640, false},
        {kAmd,          0x530, false},
        {kAmd,          0x730, false},
        {kIntel,        0x630, false},
        {kTransmeta,    0x630, false},
        {kCyrix,        0x630, false},
        {kUnrecognised, 0x630, false},
    };
    for (const Case& c : cases) {
        UseCpu({.Vendor = c.vendor, .Signature = c.signature});
        EXPECT_EQ(kvCpu().GetProcessor(0)->GetErrata()->IsAmdFamily6Model3Stepping0()->GetValue(), c.expected)
            << c.vendor << " " << std::hex << c.signature;
    }
}

TEST(ErrataTest, SignatureIsNotAskedOfAnotherVendor) {
    auto machine = UseCpu({.Vendor = kIntel, .Signature = 0x630});
    Ref<IProcessorErrata> errata = kvCpu().GetProcessor(0)->GetErrata();
    machine->ClearLog();
    errata->IsAmdFamily6Model3Stepping0();
    const auto& log = machine->Log();
    EXPECT_FALSE(log.empty());
    // The log is not empty, yet CPUID leaf 1 is never read: the vendor alone settles the answer.
    EXPECT_EQ(std::count(log.begin(), log.end(), "cpuid 0x00000001 on 0"), 0);
}

TEST(UsageTest, AlwaysZero) {
    UsePlatform(nullptr);
    EXPECT_EQ(kvCpu().GetProcessor(0)->GetUsage()->GetUsage()->GetValue(), 0u);
    UseCpu({}, 2);
    // Processors 7 and 255 lie beyond the two simulated ones, and each is read twice to show
    // repeated reads also give 0.
    for (uint8_t processor : {0, 1, 7, 255}) {
        Ref<IProcessorUsage> usage = kvCpu().GetProcessor(processor)->GetUsage();
        EXPECT_EQ(usage->GetUsage()->GetValue(), 0u);
        EXPECT_EQ(usage->GetUsage()->GetValue(), 0u);
    }
}

}  // namespace
}  // namespace kv
