// The cache descriptor bytes of a processor and the associativity values of a cache.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

enum TCpuCacheKind : uint8_t {
    ckInstruction = 0,  // level-1 instruction cache
    ckData = 1,         // level-1 data cache
    ckUnified = 2,      // level-1 unified cache
    ckLevel2 = 3,
    ckLevel3 = 4,
    ckTrace = 5,
};

// An index into kAssociativityTable.
enum TCpuAssociativity : uint8_t {
    caNone = 0,
    caDirect = 1,
    caTwoWay = 2,
    caFourWay = 3,
    caEightWay = 4,
    caSixteenWay = 5,
    caFull = 6,
};

// The extended leaves that describe the level-1 and the level-2 caches.
inline constexpr uint32_t kLevel1CacheLeaf = 0x80000005u;
inline constexpr uint32_t kLevel2CacheLeaf = 0x80000006u;

// One row of the associativity table: the 4-bit code of leaf 0x80000006 ECX bits 12-15
// and the constant English text.
struct TAssociativityInfo {
    uint8_t Code;
    const char* Text;
};

// Indexed by TCpuAssociativity.
extern const TAssociativityInfo kAssociativityTable[];

// One row of the descriptor table.
struct TCacheDescriptorInfo {
    uint8_t Descriptor;
    TCpuCacheKind Kind;
    TCpuAssociativity Associativity;
    int32_t SizeKb;    // in units of 1024 bytes
    int32_t LineSize;  // in bytes
};

// Row order matters: descriptor 0x40 has a level-2 and a level-3 row.
extern const TCacheDescriptorInfo kDescriptorTable[];

// Whether any row of the descriptor table describes a cache of this kind.
bool DescriptorTableHasKind(TCpuCacheKind kind);

// The 16 descriptor values of one processor, read at construction.
class ICpuCacheDescriptors : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{A582BF81-9597-43F9-90EE-35173C8476AE}");
    // The value at a position 1..16.
    virtual int32_t GetDescriptor(int32_t position) = 0;
    virtual Ref<ICpuBoolean> HasDescriptor(int32_t value) = 0;
};

class ICpuCacheAssociativity : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{61F2FE7E-95AC-4EE5-82CA-1BD0374EBE76}");
    virtual Ref<ICpuNumber> GetCode() = 0;
    virtual std::string AsString() = 0;
};

// kind only chooses the leaf on processors other than Intel ones.
Ref<ICpuCacheDescriptors> NewCpuCacheDescriptors(const CpuidSource& processor, TCpuCacheKind kind);

// The row of the descriptor table that describes a processor's cache of this kind,
// nullptr when the cache is not available. Rows of the kind are visited in table order and
// the last match decides: descriptor 0x40 ("no cache of this level", size 0) thus
// overrides the rows above it in the table (level 2: 0x39, 0x3B, 0x3C; level 3: all) but
// not those below it.
const TCacheDescriptorInfo* DescribingRow(ICpuCacheDescriptors& descriptors, TCpuCacheKind kind);
Ref<ICpuCacheAssociativity> NewCpuCacheAssociativity(TCpuAssociativity associativity);

}  // namespace kv

#pragma GCC visibility pop
