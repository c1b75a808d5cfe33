// The machine as it runs, as the machine window shows it: each processor's effective clock and
// how busy it was, the temperatures and the packages' power, over the time since the sample
// before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pulsimo {

struct LiveProcessor {
    uint32_t cpu = 0;
    std::optional<double> effectiveMHz;  // none where it could not be told this time
    std::optional<double> busyPercent;
};

struct LiveTemperature {
    std::string sensor;  // the hwmon driver: "k10temp", "coretemp"
    std::string label;   // "Tctl", "Package id 0", "Core 4"
    double celsius = 0;
};

struct LiveSample {
    std::vector<LiveProcessor> processors;
    std::vector<LiveTemperature> temperatures;
    std::optional<double> packageWatts;
};

// Each call gives the sample over the time since the call before.
using LiveSource = std::function<LiveSample()>;
// Starts watching this machine: the first readings are taken here.
using LiveSourceFactory = std::function<LiveSource()>;

LiveSource WatchThisMachine();

}  // namespace pulsimo
