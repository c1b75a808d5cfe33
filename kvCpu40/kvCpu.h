// The library root, the processor count and the per-processor facade through which every
// question about a processor is asked. Including this header brings in the whole library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kvCpu40/Cache.h"
#include "kvCpu40/CacheDescriptors.h"
#include "kvCpu40/Cpuid.h"
#include "kvCpu40/CpuidLevels.h"
#include "kvCpu40/Errata.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Features.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ProcessorName.h"
#include "kvCpu40/Serial.h"
#include "kvCpu40/Signature.h"
#include "kvCpu40/Speed.h"
#include "kvCpu40/ValueObjects.h"
#include "kvCpu40/Vendor.h"

#pragma GCC visibility push(default)

namespace kv {

class IProcessorCount : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{91847D4E-35C0-4F76-B116-E908E692780B}");
    // The number of processors the operating system reports.
    virtual Ref<ICpuNumber> GetCount() = 0;
    // The sum of the logical processors over all processors.
    virtual Ref<ICpuNumber> GetLogicalCount() = 0;
};

Ref<IProcessorCount> NewProcessorCount();
// The count of a machine read once, each processor's capture in order: GetCount is their
// number, GetLogicalCount sums processors 1 to N from their captures (number N is processor 0).
Ref<IProcessorCount> NewProcessorCount(std::shared_ptr<const std::vector<LeafTable>> captures);
// Processor index of a machine read once, as a source the objects read without touching the
// machine (its number is index's low 8 bits).
CpuidSource CapturedProcessor(const std::shared_ptr<const std::vector<LeafTable>>& captures, size_t index);

// The process-wide root; created on first use by kvCpu().
class TkvCpu {
public:
    TkvCpu();
    TkvCpu(const TkvCpu&) = delete;
    TkvCpu& operator=(const TkvCpu&) = delete;

    Ref<IProcessorInformation> GetProcessor(uint8_t processor);
    Ref<IProcessorCount> GetProcessorCount();

    // True when the operating system reports more than one processor; set once by the
    // constructor. Processor binding is attempted only when it is set.
    const bool FMultiProcessor;
};

// The root, created on the first call.
TkvCpu& kvCpu();
// Drops the root so that the next kvCpu() builds a new one for the platform now in use.
void ResetLibraryRoot();

}  // namespace kv

#pragma GCC visibility pop
