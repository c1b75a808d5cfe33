#include "kvCpu40/modern/Flags.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "kvCpu40/cpuid/FlagTable.h"

namespace kv::modern {

// The flags of the flag table that the kernel shows, in its order. The kernel's own flags that
// come from no single CPUID bit are described in docs/flags.md.
std::vector<std::string> DecodeFlags(const LeafTable& capture, const Identity& identity) {
    const Makers maker = Only(identity.maker);
    // The rows that apply first, so that the list is allocated once.
    std::array<const FlagRow*, std::size(kFlagRows)> present{};
    std::size_t count = 0;
    for (const FlagRow& row : kFlagRows)
        if (!row.name.empty() && (row.makers & maker) != 0 && IsSet(capture, identity, row.where))
            present[count++] = &row;
    std::vector<std::string> flags;
    flags.reserve(count);
    for (std::size_t i = 0; i < count; ++i) flags.emplace_back(present[i]->name);
    return flags;
}

}  // namespace kv::modern
