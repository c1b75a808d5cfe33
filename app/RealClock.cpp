/*
 * Turns a measured effective clock into the terminal's text and sets it against the time-stamp
 * counter's rate. RealClockText describes the reading and how it was taken; CompareRealSpeed sorts
 * it against the counter; RealSpeedSentence picks one of four sentences from that sort. In all
 * three, a zero mhz means nothing was measured, whatever the other fields hold.
 */
#include "app/RealClock.h"

#include <cmath>

namespace pulsimo {

std::string RealClockText(const RealClock& clock) {
    if (clock.mhz == 0)
        return "not measured: " + (clock.why.empty() ? std::string("no method counts its cycles") : clock.why);
    std::string how;
    // Any method other than "cycles" or "aperf", the empty one included, is described as the chain
    // of additions.
    if (clock.method == "cycles")
        how = "core cycles counted by the kernel";
    else if (clock.method == "aperf")
        how = "core cycles counted by APERF";
    else
        how = "a timed chain of additions";
    if (clock.uncertain) how += "; uncertain: a chain of multiplications disagrees by more than 2 %";
    return std::to_string(clock.mhz) + " MHz, one core busy (" + how + ")";
}

RealSpeed CompareRealSpeed(const RealClock& clock, double counterMHz) {
    if (clock.mhz == 0) return RealSpeed::Unmeasured;
    // The band is 2 % of the effective clock, not of the counter. For 3469 MHz against 3500 the
    // gap of 31 is within 69.38, so Same; against 2106 the gap of 1363 gives Apart, or About when
    // uncertain.
    if (std::fabs(static_cast<double>(clock.mhz) - counterMHz) <= 0.02 * clock.mhz) return RealSpeed::Same;
    return clock.uncertain ? RealSpeed::About : RealSpeed::Apart;
}

std::string RealSpeedSentence(const RealClock& clock, double counterMHz) {
    const std::string cores = std::to_string(clock.mhz);
    // Rounded to the nearest MHz, so 2106.4 prints as "2106".
    const std::string counter = std::to_string(std::llround(counterMHz));
    switch (CompareRealSpeed(clock, counterMHz)) {
        case RealSpeed::Unmeasured:
            return "The counter above ticks at a fixed " + counter +
                   " MHz; how fast your cores ran could not be measured here.";
        case RealSpeed::Same: return "Your cores ran at " + cores + " MHz, as the figure above says.";
        case RealSpeed::About:
            return "Your cores ran at about " + cores + " MHz; the counter above ticks at a fixed " + counter + " MHz.";
        case RealSpeed::Apart: break;
    }
    // Apart leaves the switch and ends here.
    return "Your cores ran at " + cores + " MHz; the counter above ticks at a fixed " + counter + " MHz.";
}

}  // namespace pulsimo
