// The machine identifier sent with a score: the node field of a time-based UUID, which is
// a network adapter's hardware address where the system has one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pulsimo {

using Uuid = std::array<uint8_t, 16>;
// Fills the UUID and answers true, or answers false when the service fails.
using UuidService = std::function<bool(Uuid&)>;

bool TimeBasedUuid(Uuid& uuid);  // libuuid's uuid_generate_time

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string UuidRegistryForm(const Uuid& uuid);
// The 12 characters from the 26th of the registry form; empty when the service fails.
std::string GetMachineId(const UuidService& service = TimeBasedUuid);

}  // namespace pulsimo
