// The machine as it runs, as the machine window shows it: each processor's effective clock and
// how busy it was, the temperatures and the packages' power, over the time since the sample
// before (the library's live sampler).
#pragma once

#include <functional>

#include "kvCpu40/machine/LiveSampler.h"

namespace pulsimo {

using kv::LiveProcessor;
using kv::LiveSample;
using kv::LiveTemperature;

// Each call gives the sample over the time since the call before.
using LiveSource = std::function<LiveSample()>;
// Starts watching this machine: the first readings are taken here.
using LiveSourceFactory = std::function<LiveSource()>;

// The library's sampler of the processors this process may run on.
LiveSource WatchThisMachine();

}  // namespace pulsimo
