// The effective clock the speed test shows beside the time-stamp counter's figure: how fast
// processor 0 actually runs while it is kept busy alone, as the processor library counts it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pulsimo {

struct RealClock {
    uint32_t mhz = 0;        // 0: not measured
    std::string method;      // "cycles", "aperf" or "chain"; empty when not measured
    bool uncertain = false;  // the chain's cross-check disagreed
    std::string why;         // why it was not measured, in English
    friend bool operator==(const RealClock&, const RealClock&) = default;
};

using RealClockSource = std::function<RealClock()>;

// Processor 0 alone, about 200 ms (asks the processor library).
RealClock MeasureRealClock();

// The terminal's text: "3652 MHz, one core busy (a timed chain of additions)", "...
// (uncertain: ...)" or "not measured: why".
std::string RealClockText(const RealClock& clock);

}  // namespace pulsimo
