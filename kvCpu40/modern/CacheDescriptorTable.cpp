/*
 * Holds a fixed table of leaf-2 cache descriptors sorted by code, plus one extra row kept outside
 * it. FindCacheDescriptor binary-searches the table and returns a pointer into it.
 * XeonMpLevel3Descriptor hands out the extra row, which callers use in place of the table's row
 * for the same code on one processor. Both results refer to static storage that lives for the
 * whole program.
 */
#include "kvCpu40/modern/CacheDescriptorTable.h"

#include <algorithm>
#include <iterator>

namespace kv::modern {

namespace {

// One-letter aliases keep each row short. A row reads code, level, type, size in KiB, ways and
// line bytes, and trace rows carry 0 line bytes.
constexpr CacheType D = CacheType::Data;
constexpr CacheType I = CacheType::Instruction;
constexpr CacheType U = CacheType::Unified;
constexpr CacheType T = CacheType::Trace;

// Ordered by code. Sectored caches (two lines a sector) are listed with their line size.
constexpr CacheDescriptor kDescriptors[] = {
    {0x06, 1, I, 8,     4,  32},
    {0x08, 1, I, 16,    4,  32},
    {0x09, 1, I, 32,    4,  64},
    {0x0A, 1, D, 8,     2,  32},
    {0x0C, 1, D, 16,    4,  32},
    {0x0D, 1, D, 16,    4,  64},
    {0x0E, 1, D, 24,    6,  64},
    {0x1D, 2, U, 128,   2,  64},
    {0x21, 2, U, 256,   8,  64},
    {0x22, 3, U, 512,   4,  64},
    {0x23, 3, U, 1024,  8,  64},
    {0x24, 2, U, 1024,  16, 64},
    {0x25, 3, U, 2048,  8,  64},
    {0x29, 3, U, 4096,  8,  64},
    {0x2C, 1, D, 32,    8,  64},
    {0x30, 1, I, 32,    8,  64},
    {0x39, 2, U, 128,   4,  64},
    {0x3A, 2, U, 192,   6,  64},
    {0x3B, 2, U, 128,   2,  64},
    {0x3C, 2, U, 256,   4,  64},
    {0x3D, 2, U, 384,   6,  64},
    {0x3E, 2, U, 512,   4,  64},
    {0x41, 2, U, 128,   4,  32},
    {0x42, 2, U, 256,   4,  32},
    {0x43, 2, U, 512,   4,  32},
    {0x44, 2, U, 1024,  4,  32},
    {0x45, 2, U, 2048,  4,  32},
    {0x46, 3, U, 4096,  4,  64},
    {0x47, 3, U, 8192,  8,  64},
    {0x48, 2, U, 3072,  12, 64},
    {0x49, 2, U, 4096,  16, 64},
    {0x4A, 3, U, 6144,  12, 64},
    {0x4B, 3, U, 8192,  16, 64},
    {0x4C, 3, U, 12288, 12, 64},
    {0x4D, 3, U, 16384, 16, 64},
    {0x4E, 2, U, 6144,  24, 64},
    {0x60, 1, D, 16,    8,  64},
    {0x66, 1, D, 8,     4,  64},
    {0x67, 1, D, 16,    4,  64},
    {0x68, 1, D, 32,    4,  64},
    {0x70, 1, T, 12,    8,  0 },
    {0x71, 1, T, 16,    8,  0 },
    {0x72, 1, T, 32,    8,  0 },
    {0x73, 1, T, 64,    8,  0 },
    {0x78, 2, U, 1024,  4,  64},
    {0x79, 2, U, 128,   8,  64},
    {0x7A, 2, U, 256,   8,  64},
    {0x7B, 2, U, 512,   8,  64},
    {0x7C, 2, U, 1024,  8,  64},
    {0x7D, 2, U, 2048,  8,  64},
    {0x7F, 2, U, 512,   2,  64},
    {0x80, 2, U, 512,   8,  64},
    {0x82, 2, U, 256,   8,  32},
    {0x83, 2, U, 512,   8,  32},
    {0x84, 2, U, 1024,  8,  32},
    {0x85, 2, U, 2048,  8,  32},
    {0x86, 2, U, 512,   4,  64},
    {0x87, 2, U, 1024,  8,  64},
    {0xD0, 3, U, 512,   4,  64},
    {0xD1, 3, U, 1024,  4,  64},
    {0xD2, 3, U, 2048,  4,  64},
    {0xD6, 3, U, 1024,  8,  64},
    {0xD7, 3, U, 2048,  8,  64},
    {0xD8, 3, U, 4096,  8,  64},
    {0xDC, 3, U, 1536,  12, 64},
    {0xDD, 3, U, 3072,  12, 64},
    {0xDE, 3, U, 6144,  12, 64},
    {0xE2, 3, U, 2048,  16, 64},
    {0xE3, 3, U, 4096,  16, 64},
    {0xE4, 3, U, 8192,  16, 64},
    {0xEA, 3, U, 12288, 24, 64},
    {0xEB, 3, U, 18432, 24, 64},
    {0xEC, 3, U, 24576, 24, 64},
};

// Kept out of kDescriptors so the table holds one row per code, and the lookup for this code still
// gives the level-2 row.
constexpr CacheDescriptor kXeonMpLevel3 = {kXeonMpDescriptor, 3, U, 4096, 16, 64};

// Checked at compile time because lower_bound below relies on this order; an out-of-order row
// fails the build instead of making lookups miss.
static_assert(std::is_sorted(std::begin(kDescriptors), std::end(kDescriptors),
                             [](const CacheDescriptor& a, const CacheDescriptor& b) { return a.code < b.code; }));

}  // namespace

const CacheDescriptor* FindCacheDescriptor(uint8_t code) {
    // lower_bound finds the first row whose code is not less than the one asked for.
    const auto* found = std::lower_bound(std::begin(kDescriptors), std::end(kDescriptors), code,
                                         [](const CacheDescriptor& row, uint8_t value) { return row.code < value; });
    // A code absent from the table lands on the next higher row or past the end, and both give
    // nullptr. kReadLeaf4Descriptor lies above the last row, so it finds none.
    return found != std::end(kDescriptors) && found->code == code ? found : nullptr;
}

const CacheDescriptor& XeonMpLevel3Descriptor() { return kXeonMpLevel3; }

}  // namespace kv::modern
