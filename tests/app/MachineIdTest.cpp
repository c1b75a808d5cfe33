/*
 * Checks the machine id: it is the last group of a UUID's registry form, taken from an injected
 * UUID source, and it is empty when that source fails. On the real system, a time-based UUID gives
 * twelve uppercase hex digits that stay the same across calls.
 */
#include "app/MachineId.h"

#include <gtest/gtest.h>

namespace pulsimo {
namespace {

TEST(MachineId, TheNodeFieldOfTheRegistryForm) {
    const Uuid uuid{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0x11, 0xcd, 0xef, 0x01, 0x00, 0x50, 0xba, 0x12, 0xcd, 0x3e};
    EXPECT_EQ(UuidRegistryForm(uuid), "{01234567-89AB-11CD-EF01-0050BA12CD3E}");
    EXPECT_EQ(GetMachineId([&](Uuid& out) {
                  out = uuid;
                  return true;
              }),
              "0050BA12CD3E");
}

TEST(MachineId, EmptyWhenTheServiceFails) {
    EXPECT_EQ(GetMachineId([](Uuid&) { return false; }), "");
}

TEST(MachineId, TheSystemGivesATimeBasedUuidWithAStableNode) {
    Uuid uuid{};
    ASSERT_TRUE(TimeBasedUuid(uuid));
    // The UUID version sits in the high four bits of byte 6.
    EXPECT_EQ(uuid[6] >> 4, 1) << "version 1, time-based";
    const std::string id = GetMachineId();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(GetMachineId(), id);
}

}  // namespace
}  // namespace pulsimo
