/*
 * Checks the per-processor serial object against simulated CPUID answers. It covers which
 * registers make up its text and hex forms, when it reports itself available, and when each of
 * these is read. Each case installs a simulated processor with UseCpu, then asks kvCpu for a fresh
 * serial object of processor 0. Except for Transmeta, the text is the leaf-1 EAX signature
 * followed by leaf-3 EDX and ECX, in dash-separated groups of four hex digits; the hex form is the
 * same digits without dashes. Registers are captured when the object is built, while availability
 * and vendor are read again at each call.
 */
#include <gtest/gtest.h>

#include "kvCpu40/Serial.h"
#include "kvCpu40/kvCpu.h"
#include "tests/kvCpu40/capabilities_fixture.h"

namespace kv {
namespace {

using namespace kv::testing;

// Bit 18 of leaf-1 EDX. In these cases a serial is available exactly when Edx1 has this bit and
// leaf 1 is within the highest standard leaf; Edx1 of all ones counts as well.
constexpr uint32_t kPsn = 1u << 18;

TEST(SerialTest, TextFormsAndAvailability) {
    // Pairs a simulated processor with the expected availability and both text forms. For the
    // non-Transmeta form, Signature fills the first two groups, Edx3 the middle two and Ecx3 the
    // last two, each zero-padded to eight hex digits.
    struct Case {
        SimCpu cpu;
        bool available;
        const char* text;
        const char* hex;
    } cases[] = {
        {{.MaxStandard = 3, .Signature = 0x673, .Edx1 = kPsn, .Edx3 = 0, .Ecx3 = 0xABCD},
         true,                                                                                                    "0000-0673-0000-0000-0000-ABCD",
         "00000673000000000000ABCD"                                                                                                                          },
        {{.MaxStandard = 3, .Signature = 0x673, .Edx1 = 0, .Edx3 = 0x6778, .Ecx3 = 0x4CECC782},
         false,                                                                                                   "0000-0673-0000-6778-4CEC-C782",
         "00000673000067784CECC782"                                                                                                                          },
        {{.MaxStandard = 3, .Signature = 0xfedcba98, .Edx1 = ~0u, .Edx3 = 0xdeadbeef, .Ecx3 = 0x0a0b0c0d},
         true,                                                                                                    "FEDC-BA98-DEAD-BEEF-0A0B-0C0D",
         "FEDCBA98DEADBEEF0A0B0C0D"                                                                                                                          },
 // Leaf 3 beyond the highest leaf reads zeros; availability needs leaf 1 only.
        {{.MaxStandard = 2, .Signature = 0x681, .Edx1 = kPsn, .Edx3 = 0x1111, .Ecx3 = 0x2222},
         true,                                                                                                    "0000-0681-0000-0000-0000-0000",
         "000006810000000000000000"                                                                                                                          },
        {{.MaxStandard = 0, .Signature = 0x681, .Edx1 = kPsn, .Edx3 = 0x1111, .Ecx3 = 0x2222},
         false,                                                                                                   "0000-0000-0000-0000-0000-0000",
         "000000000000000000000000"                                                                                                                          },
 // Transmeta: EBX of leaf 1 alone.
        {{.Vendor = kTransmeta,
          .MaxStandard = 3,
          .Signature = 0x543,
          .Ebx1 = 0x12ab34cd,
          .Edx1 = kPsn,
          .Edx3 = 0x1111,
          .Ecx3 = 0x2222},
         true,                                                                                                    "12AB-34CD",
         "12AB34CD"                                                                                                                                          },
        {{.Vendor = kTransmeta, .MaxStandard = 1, .Signature = 0x543, .Ebx1 = 0},                          false, "0000-0000",                     "00000000"},
 // Only the vendor Transmeta counts, not its AMD feature style.
        {{.Vendor = kAmd, .MaxStandard = 3, .Signature = 0x580, .Ebx1 = 0x12ab34cd, .Ecx3 = 1},
         false,                                                                                                   "0000-0580-0000-0000-0000-0001",
         "000005800000000000000001"                                                                                                                          },
    };
    // UseCpu replaces the simulated machine for every case, so each serial object below is built
    // from that case's registers alone.
    for (const Case& c : cases) {
        UseCpu(c.cpu);
        Ref<IProcessorSerial> serial = kvCpu().GetProcessor(0)->GetSerial();
        // The text form is streamed into the failure message so a failing case can be told apart.
        EXPECT_EQ(serial->GetAvailable()->GetValue(), c.available) << c.text;
        EXPECT_EQ(serial->AsString(), c.text);
        EXPECT_EQ(serial->AsHexString(), c.hex);
    }
}

// Every register changes after the serial object exists. The text keeps the old leaf-1 EBX but now
// takes the short Transmeta form. Availability turns false because the new leaf 1 lacks the bit.
TEST(SerialTest, RegistersReadOnceAvailabilityAndVendorAnew) {
    auto machine = UseCpu({.MaxStandard = 3, .Signature = 0x673, .Ebx1 = 0x0BADF00D, .Edx1 = kPsn, .Ecx3 = 7});
    Ref<IProcessorSerial> serial = kvCpu().GetProcessor(0)->GetSerial();
    // Rewrites processor 0's leaves after the serial object was built, to separate what it
    // captured from what it reads again.
    Fill(machine->Leaves(0), {.Vendor = kTransmeta, .MaxStandard = 3, .Signature = 0x999, .Ebx1 = 0x1234, .Ecx3 = 8});
    EXPECT_FALSE(serial->GetAvailable()->GetValue());
    EXPECT_EQ(serial->AsString(), "0BAD-F00D");  // the vendor now, the registers of before
    EXPECT_EQ(serial->AsHexString(), "0BADF00D");
}

// Only processor 1 gets the availability bit, and each processor gets its own Ecx3 of 0x100 + p.
// Hex forms ending in 0101 and 0100 therefore show that each serial reads the processor it was
// asked for.
TEST(SerialTest, EachProcessorItsOwn) {
    UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        Fill(leaves, {.MaxStandard = 3, .Signature = 0x673, .Edx1 = p == 1 ? kPsn : 0u, .Ecx3 = 0x100 + p});
    });
    EXPECT_EQ(kvCpu().GetProcessor(1)->GetSerial()->AsHexString(), "000006730000000000000101");
    EXPECT_TRUE(kvCpu().GetProcessor(1)->GetSerial()->GetAvailable()->GetValue());
    EXPECT_EQ(kvCpu().GetProcessor(0)->GetSerial()->AsHexString(), "000006730000000000000100");
    EXPECT_FALSE(kvCpu().GetProcessor(0)->GetSerial()->GetAvailable()->GetValue());
}

}  // namespace
}  // namespace kv
