/*
 * Builds the machine identifier from a time-based libuuid UUID, keeping the last twelve hex digits
 * of its upper-case braced text.
 */
#include "app/MachineId.h"

#include <uuid/uuid.h>

namespace pulsimo {

bool TimeBasedUuid(Uuid& uuid) {
    uuid_t raw;
    uuid_generate_time(raw);
    for (size_t i = 0; i < uuid.size(); ++i) uuid[i] = raw[i];
    return true;
}

std::string UuidRegistryForm(const Uuid& uuid) {
    uuid_t raw;
    for (size_t i = 0; i < uuid.size(); ++i) raw[i] = uuid[i];
    char text[37];
    uuid_unparse_upper(raw, text);
    return std::string("{") + text + "}";
}

std::string GetMachineId(const UuidService& service) {
    Uuid uuid{};
    if (!service(uuid)) return "";
    // Offset 25 skips the brace, four groups and their dashes.
    return UuidRegistryForm(uuid).substr(25, 12);
}

}  // namespace pulsimo
