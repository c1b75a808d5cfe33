// The effective clock the speed test shows beside the time-stamp counter's figure: how fast
// the first processor the process may use (processor 0 unless a cpuset or an affinity leaves
// it out) actually runs while it is kept busy alone, as the processor library counts it.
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

// That processor alone, about 200 ms (asks the processor library).
RealClock MeasureRealClock();

// The terminal's text: "3652 MHz, one core busy (a timed chain of additions)", "...
// (uncertain: ...)" or "not measured: why".
std::string RealClockText(const RealClock& clock);

// How the effective clock stands to the time-stamp counter's figure of the speed test, for
// the sentence that tells which one is the processor's real speed.
enum class RealSpeed {
    Unmeasured,  // no effective clock
    Same,        // within 2 %: the counter runs at the cores' clock (processors before 2005 or so)
    About,       // an uncertain effective clock, apart from the counter
    Apart,       // the counter ticks at its fixed rate, the cores at theirs
};
RealSpeed CompareRealSpeed(const RealClock& clock, double counterMHz);

// The terminal's sentence: "Your cores ran at 3469 MHz; the counter above ticks at a fixed
// 2106 MHz." and its variants.
std::string RealSpeedSentence(const RealClock& clock, double counterMHz);

}  // namespace pulsimo
