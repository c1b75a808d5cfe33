// The per-processor facade as the library's own objects reach each other through it: each of
// its operations builds a new object of another kind for the facade's processor. Declared here,
// beneath every object it builds, so that an object asks the facade for another without
// including the facade's implementation (kvCpu.h), which includes them all.
#pragma once

#include "kvCpu40/Guid.h"
#include "kvCpu40/Interface.h"

#pragma GCC visibility push(default)

namespace kv {

class CpuidSource;

class IProcessorCache;
class IProcessorCpuid;
class IProcessorErrata;
class IProcessorFeatures;
class IProcessorName;
class IProcessorSerial;
class IProcessorSignature;
class IProcessorSpeedInformation;
class IProcessorUsage;
class IProcessorVendor;

// Each operation builds a new object of its kind for the facade's processor.
class IProcessorInformation : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{4BCBA360-5FE4-4EDC-A027-ED0FDED6C598}");
    virtual Ref<IProcessorCache> GetCache() = 0;
    virtual Ref<IProcessorCpuid> GetCpuid() = 0;
    virtual Ref<IProcessorErrata> GetErrata() = 0;
    virtual Ref<IProcessorFeatures> GetFeatures() = 0;
    virtual Ref<IProcessorName> GetName() = 0;
    virtual Ref<IProcessorSerial> GetSerial() = 0;
    virtual Ref<IProcessorSignature> GetSignature() = 0;
    // Runs a new clock measurement of about 200 ms.
    virtual Ref<IProcessorSpeedInformation> GetSpeed() = 0;
    virtual Ref<IProcessorUsage> GetUsage() = 0;
    virtual Ref<IProcessorVendor> GetVendor() = 0;
};

Ref<IProcessorInformation> NewProcessorInformation(const CpuidSource& processor);

// Whether the operating system reports more than one processor, as the library's root read it
// when it was built (on first use): processor binding is attempted only then.
bool RootMultiProcessor();

}  // namespace kv

#pragma GCC visibility pop
