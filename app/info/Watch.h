// pulsimo-info --watch: the machine's clocks, load, temperatures and power, one sample an
// interval, as a table for people or as one JSON object a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kvCpu40/machine/LiveSampler.h"

namespace info {

struct WatchRequest {
    uint32_t intervalMs = 1000;
    std::optional<uint64_t> count;  // intervals; none: until stopped
    bool json = false;
    std::optional<uint32_t> processor;  // watch this processor only
    size_t width = 80;                  // of the table
};

struct WatchOutput {
    // Writes text; returns why it could not ("" when it could).
    std::function<std::string(const std::string&)> write;
    // Called as the watch begins, before the first sample: the place to take over Ctrl-C.
    std::function<void()> starting;
    // Whether to stop now (Ctrl-C); asked several times a second.
    std::function<bool()> stopped;
    bool terminal = false;  // redraw the table in place rather than append it
};

// Runs the watch; "" when it ended well, else why it could not write.
std::string RunWatch(const WatchRequest& request, const WatchOutput& output);

// The lines that say where the clocks come from and what that costs, once before the first
// table.
std::string WatchPreamble(const kv::LiveSampler& sampler);
// One sample as a table of width columns at most (a processor's columns never wrap).
std::string FormatWatchTable(const kv::LiveSample& sample, size_t width);
// One sample as one line of JSON.
std::string FormatWatchJson(const kv::LiveSample& sample);

}  // namespace info
