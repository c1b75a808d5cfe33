// The cache tables of the CPUID vocabulary: the cache descriptors of leaf 2 and the
// associativity codes of leaf 0x80000006.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "kvCpu40/cpuid/CacheType.h"

namespace kv {

// A cache descriptor of leaf 2, as Intel's manual lists them.
struct CacheDescriptor {
    uint8_t code;
    uint8_t level;
    CacheType type;
    uint32_t sizeKiB;   // a trace cache: thousands of micro-operations
    uint8_t ways;       // 0: fully associative
    uint8_t lineBytes;  // 0 for a trace cache
    bool classic;       // one of the descriptors the classic interface knows
};

namespace cache_descriptors {

constexpr CacheType D = CacheType::Data;
constexpr CacheType I = CacheType::Instruction;
constexpr CacheType U = CacheType::Unified;
constexpr CacheType T = CacheType::Trace;
constexpr bool kClassic = true;
constexpr bool kNotClassic = false;

// Every descriptor that names a cache or a trace cache, ordered by code. Descriptors of TLBs
// and of prefetching name no cache and are not listed. Sectored caches (two lines a sector)
// are listed with their line size.
inline constexpr CacheDescriptor kRows[] = {
    {0x06, 1, I, 8,     4,  32, kClassic   },
    {0x08, 1, I, 16,    4,  32, kClassic   },
    {0x09, 1, I, 32,    4,  64, kNotClassic},
    {0x0A, 1, D, 8,     2,  32, kClassic   },
    {0x0C, 1, D, 16,    4,  32, kClassic   },
    {0x0D, 1, D, 16,    4,  64, kNotClassic},
    {0x0E, 1, D, 24,    6,  64, kNotClassic},
    {0x1D, 2, U, 128,   2,  64, kNotClassic},
    {0x21, 2, U, 256,   8,  64, kNotClassic},
    {0x22, 3, U, 512,   4,  64, kClassic   },
    {0x23, 3, U, 1024,  8,  64, kClassic   },
    {0x24, 2, U, 1024,  16, 64, kNotClassic},
    {0x25, 3, U, 2048,  8,  64, kClassic   },
    {0x29, 3, U, 4096,  8,  64, kClassic   },
    {0x2C, 1, D, 32,    8,  64, kClassic   },
    {0x30, 1, I, 32,    8,  64, kClassic   },
    {0x39, 2, U, 128,   4,  64, kClassic   },
    {0x3A, 2, U, 192,   6,  64, kNotClassic},
    {0x3B, 2, U, 128,   2,  64, kClassic   },
    {0x3C, 2, U, 256,   4,  64, kClassic   },
    {0x3D, 2, U, 384,   6,  64, kNotClassic},
    {0x3E, 2, U, 512,   4,  64, kNotClassic},
    {0x41, 2, U, 128,   4,  32, kClassic   },
    {0x42, 2, U, 256,   4,  32, kClassic   },
    {0x43, 2, U, 512,   4,  32, kClassic   },
    {0x44, 2, U, 1024,  4,  32, kClassic   },
    {0x45, 2, U, 2048,  4,  32, kClassic   },
    {0x46, 3, U, 4096,  4,  64, kNotClassic},
    {0x47, 3, U, 8192,  8,  64, kNotClassic},
    {0x48, 2, U, 3072,  12, 64, kNotClassic},
    {0x49, 2, U, 4096,  16, 64, kNotClassic},
    {0x4A, 3, U, 6144,  12, 64, kNotClassic},
    {0x4B, 3, U, 8192,  16, 64, kNotClassic},
    {0x4C, 3, U, 12288, 12, 64, kNotClassic},
    {0x4D, 3, U, 16384, 16, 64, kNotClassic},
    {0x4E, 2, U, 6144,  24, 64, kNotClassic},
    {0x60, 1, D, 16,    8,  64, kNotClassic},
    {0x66, 1, D, 8,     4,  64, kClassic   },
    {0x67, 1, D, 16,    4,  64, kClassic   },
    {0x68, 1, D, 32,    4,  64, kClassic   },
    {0x70, 1, T, 12,    8,  0,  kClassic   },
    {0x71, 1, T, 16,    8,  0,  kClassic   },
    {0x72, 1, T, 32,    8,  0,  kClassic   },
    {0x73, 1, T, 64,    8,  0,  kNotClassic},
    {0x78, 2, U, 1024,  4,  64, kNotClassic},
    {0x79, 2, U, 128,   8,  64, kClassic   },
    {0x7A, 2, U, 256,   8,  64, kClassic   },
    {0x7B, 2, U, 512,   8,  64, kClassic   },
    {0x7C, 2, U, 1024,  8,  64, kClassic   },
    {0x7D, 2, U, 2048,  8,  64, kNotClassic},
    {0x7F, 2, U, 512,   2,  64, kNotClassic},
    {0x80, 2, U, 512,   8,  64, kNotClassic},
    {0x82, 2, U, 256,   8,  32, kClassic   },
    {0x83, 2, U, 512,   8,  32, kClassic   },
    {0x84, 2, U, 1024,  8,  32, kClassic   },
    {0x85, 2, U, 2048,  8,  32, kClassic   },
    {0x86, 2, U, 512,   4,  64, kClassic   },
    {0x87, 2, U, 1024,  8,  64, kClassic   },
    {0xD0, 3, U, 512,   4,  64, kNotClassic},
    {0xD1, 3, U, 1024,  4,  64, kNotClassic},
    {0xD2, 3, U, 2048,  4,  64, kNotClassic},
    {0xD6, 3, U, 1024,  8,  64, kNotClassic},
    {0xD7, 3, U, 2048,  8,  64, kNotClassic},
    {0xD8, 3, U, 4096,  8,  64, kNotClassic},
    {0xDC, 3, U, 1536,  12, 64, kNotClassic},
    {0xDD, 3, U, 3072,  12, 64, kNotClassic},
    {0xDE, 3, U, 6144,  12, 64, kNotClassic},
    {0xE2, 3, U, 2048,  16, 64, kNotClassic},
    {0xE3, 3, U, 4096,  16, 64, kNotClassic},
    {0xE4, 3, U, 8192,  16, 64, kNotClassic},
    {0xEA, 3, U, 12288, 24, 64, kNotClassic},
    {0xEB, 3, U, 18432, 24, 64, kNotClassic},
    {0xEC, 3, U, 24576, 24, 64, kNotClassic},
};

}  // namespace cache_descriptors

inline constexpr const auto& kCacheDescriptors = cache_descriptors::kRows;

static_assert(std::is_sorted(std::begin(kCacheDescriptors), std::end(kCacheDescriptors),
                             [](const CacheDescriptor& a, const CacheDescriptor& b) { return a.code < b.code; }));

// "No level-2 cache or, where there is one, no level-3 cache": names no cache, and has no row.
inline constexpr uint8_t kNoCacheDescriptor = 0x40;
// "Leaf 2 holds no cache information; read leaf 4."
inline constexpr uint8_t kReadLeaf4Descriptor = 0xFF;
// Descriptor 0x49 names the level-3 cache on the Xeon MP of family 15 model 6 and a level-2
// cache on every other processor (that is its row).
inline constexpr uint8_t kXeonMpDescriptor = 0x49;
inline constexpr CacheDescriptor kXeonMpLevel3{kXeonMpDescriptor, 3, CacheType::Unified, 4096, 16, 64, false};

// The row of a descriptor, nullptr for one that names no cache.
constexpr const CacheDescriptor* FindCacheDescriptor(uint8_t code) {
    const auto* found = std::lower_bound(std::begin(kCacheDescriptors), std::end(kCacheDescriptors), code,
                                         [](const CacheDescriptor& row, uint8_t value) { return row.code < value; });
    return found != std::end(kCacheDescriptors) && found->code == code ? found : nullptr;
}

// The 4-bit associativity codes of leaf 0x80000006 (AMD's manual). Codes without ways of their
// own (7 reserved, 9 "see 0x8000001D") and code 0 (a disabled cache) have no row.
struct AssociativityCode {
    uint8_t code;
    uint8_t ways;  // 0: fully associative
};
inline constexpr AssociativityCode kAssociativityCodes[] = {
    {0x1, 1  },
    {0x2, 2  },
    {0x3, 3  },
    {0x4, 4  },
    {0x5, 6  },
    {0x6, 8  },
    {0x8, 16 },
    {0xA, 32 },
    {0xB, 48 },
    {0xC, 64 },
    {0xD, 96 },
    {0xE, 128},
    {0xF, 0  },
};

constexpr std::optional<uint32_t> WaysOfCode(uint32_t code) {
    for (const AssociativityCode& row : kAssociativityCodes)
        if (row.code == code) return row.ways;
    return std::nullopt;
}

// The code of a number of ways (0: fully associative); 0 where no code has it.
constexpr uint8_t CodeOfWays(uint32_t ways) {
    for (const AssociativityCode& row : kAssociativityCodes)
        if (row.ways == ways) return row.code;
    return 0;
}

}  // namespace kv
