/*
 * Hands the speed test the current platform's millisecond tick and time-stamp counters.
 */
#include "app/Counters.h"

#include "kvCpu40/platform/Platform.h"

namespace pulsimo {

uint32_t SystemTickCount() { return kv::CurrentPlatform().TickCount(); }

uint64_t SystemTimeStampCounter() { return kv::CurrentPlatform().TimeStampCounter(); }

}  // namespace pulsimo
