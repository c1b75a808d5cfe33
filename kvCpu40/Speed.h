// The timed clock measurement of a processor, its normalised value and the AMD model
// rating.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Cpuid.h"
#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

#pragma GCC visibility push(default)

namespace kv {

// One row of a model-rating table. The rating is a constant English text.
struct TMappingInfo {
    int32_t Speed;  // normalised clock in MHz
    const char* Rating;
};

// MHz within a hundred, ascending, from 0 to 100.
extern const uint32_t kFractionTable[];

// Ratings for a 256 KB and for a 512 KB level-2 cache, scanned from the first row.
extern const TMappingInfo kRatingTable256[];
extern const TMappingInfo kRatingTable512[];

// The raw clock rounded to the nearest entry of kFractionTable within its hundred; a tie
// rounds up.
uint32_t NormalizeSpeed(uint32_t rawSpeed);

// The clock is measured once, at construction (about 200 ms).
class IProcessorSpeedInformation : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{E7579AF4-7BC0-434F-BC3F-E521D8A28D79}");
    virtual Ref<ICpuNumber> GetRawSpeed() = 0;
    virtual Ref<ICpuNumber> GetNormalizedSpeed() = 0;
    // Empty when no rating applies.
    virtual std::string GetModelRating() = 0;
};

Ref<IProcessorSpeedInformation> NewProcessorSpeedInformation(const CpuidSource& processor);

}  // namespace kv

#pragma GCC visibility pop
