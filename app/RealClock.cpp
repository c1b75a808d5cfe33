#include "app/RealClock.h"

namespace pulsimo {

std::string RealClockText(const RealClock& clock) {
    if (clock.mhz == 0)
        return "not measured: " + (clock.why.empty() ? std::string("no method counts its cycles") : clock.why);
    std::string how;
    if (clock.method == "cycles")
        how = "core cycles counted by the kernel";
    else if (clock.method == "aperf")
        how = "core cycles counted by APERF";
    else
        how = "a timed chain of additions";
    if (clock.uncertain) how += "; uncertain: a chain of multiplications disagrees by more than 2 %";
    return std::to_string(clock.mhz) + " MHz, one core busy (" + how + ")";
}

}  // namespace pulsimo
