// The caches of a processor: size, line size and associativity, read from the descriptor
// bytes or from the extended leaves 0x80000005 and 0x80000006.
#pragma once

#include <cstdint>

#include "kvCpu40/CacheDescriptors.h"
#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

// One cache; the same identifier for the descriptor and the extended-leaf readers.
class ICacheInformation : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{D1AF660F-7BD9-4DBC-9259-DBC56E506912}");
    virtual Ref<ICpuCacheAssociativity> GetAssociativity() = 0;
    virtual Ref<ICpuBoolean> GetAvailable() = 0;
    virtual Ref<ICpuNumber> GetLineSize() = 0;
    // In bytes.
    virtual Ref<ICpuNumber> GetSize() = 0;
};

// The level-1 caches.
class ICpuSegmentedCache : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{0B7B1571-B49E-4819-BD4F-0AC858D6FA4A}");
    virtual Ref<ICacheInformation> GetInstruction() = 0;
    virtual Ref<ICacheInformation> GetData() = 0;
    virtual Ref<ICacheInformation> GetUnified() = 0;
};

class IProcessorCache : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{7E0E0625-0F0B-46EA-A933-2FEAC4838D91}");
    virtual Ref<ICpuSegmentedCache> GetLevel1() = 0;
    virtual Ref<ICacheInformation> GetLevel2() = 0;
    virtual Ref<ICacheInformation> GetLevel3() = 0;
    virtual Ref<ICacheInformation> GetTrace() = 0;
};

Ref<ICacheInformation> NewCacheByDescriptor(const CpuidSource& processor, TCpuCacheKind kind);
Ref<ICacheInformation> NewCacheByExtendedCpuid(const CpuidSource& processor, TCpuCacheKind kind);
// extended: the vendor reports its caches through the extended leaves.
Ref<ICpuSegmentedCache> NewCpuSegmentedCache(const CpuidSource& processor, bool extended);
Ref<IProcessorCache> NewProcessorCache(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
