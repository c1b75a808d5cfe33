// The machine's millisecond tick counter and time-stamp counter for the speed test.
#pragma once

#include <cstdint>

namespace pulsimo {

uint32_t SystemTickCount();
uint64_t SystemTimeStampCounter();

}  // namespace pulsimo
