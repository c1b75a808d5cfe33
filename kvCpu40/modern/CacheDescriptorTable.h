// The cache descriptors of leaf 2, as Intel's manual lists them: every descriptor that names
// a cache or a trace cache. Descriptors of TLBs and of prefetching name no cache and are not
// listed.
#pragma once

#include <cstdint>

#include "Modern.h"

namespace kv::modern {

struct CacheDescriptor {
    uint8_t code;
    uint8_t level;
    CacheType type;
    uint32_t sizeKiB;   // a trace cache: thousands of micro-operations
    uint8_t ways;       // 0: fully associative
    uint8_t lineBytes;  // 0 for a trace cache
};

// "Leaf 2 holds no cache information; read leaf 4."
inline constexpr uint8_t kReadLeaf4Descriptor = 0xFF;

// The cache a descriptor names; nullptr for the ones that name none.
const CacheDescriptor* FindCacheDescriptor(uint8_t code);

// Descriptor 0x49 names the level-3 cache on the Xeon MP of family 15 model 6 and a level-2
// cache on every other processor (that is the row FindCacheDescriptor gives).
inline constexpr uint8_t kXeonMpDescriptor = 0x49;
const CacheDescriptor& XeonMpLevel3Descriptor();

}  // namespace kv::modern
