// The machine as it runs: each processor's effective clock and how busy it was, the
// processors' temperatures and the packages' power, sampled over the interval between two
// calls. Every reading goes through the platform in use, without privileges.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// Where a processor's clock comes from, best first: the kernel's counters of the whole
// processor (perf events of its APERF and MPERF, or of its cycles and reference cycles);
// the kernel's own figure (cpufreq's cpuinfo_avg_freq, or scaling_cur_freq where the kernel
// computes it from APERF and MPERF); a short chain of additions run on the processor at
// each sample, which costs that processor its time.
enum class LiveMethod { None, Perf, Kernel, Chain };

// "none", "perf", "kernel", "chain".
const char* LiveMethodName(LiveMethod method);

struct LiveProcessor {
    uint32_t cpu = 0;
    // The clock it ran at while busy, in MHz; nullopt where it could not be told this time
    // (a processor idle the whole interval has no clock to count).
    std::optional<double> effectiveMHz;
    std::optional<double> busyPercent;  // of the interval, 0 to 100, from /proc/stat
    LiveMethod method = LiveMethod::None;
};

struct LiveTemperature {
    // The hwmon driver ("k10temp", "coretemp"), with " 1", " 2" .. after it where more than
    // one device has that driver (one a package), counted in the kernel's order.
    std::string sensor;
    std::string label;  // the sensor's own ("Tctl", "Package id 0", "Core 4"), else "temp1" ..
    double celsius = 0;
};

struct LiveSample {
    int64_t timeMs = 0;                     // when it was taken: milliseconds since 1970-01-01 00:00 UTC
    double seconds = 0;                     // the interval it covers
    std::vector<LiveProcessor> processors;  // in the order of Processors()
    std::vector<LiveTemperature> temperatures;
    // All packages together (RAPL through powercap); nullopt where a package's energy
    // cannot be read (the kernel lets only root read it since 5.10) or over the first
    // interval of a new zone.
    std::optional<double> packageWatts;
};

struct LiveOptions {
    // Whether a processor with no better source is timed by a chain at each sample.
    bool chain = true;
    uint32_t chainMs = 5;  // how long the chain runs on each such processor, all at once
    // The processors to watch; empty: those the process may run on.
    std::vector<uint32_t> processors;
};

// Takes its first readings when it is built; each Sample() covers the time since the one
// before. Use it from one thread at a time.
class LiveSampler {
public:
    explicit LiveSampler(const LiveOptions& options = {});
    ~LiveSampler();
    LiveSampler(const LiveSampler&) = delete;
    LiveSampler& operator=(const LiveSampler&) = delete;

    LiveSample Sample();

    const std::vector<uint32_t>& Processors() const;
    // The method of most processors (of all of them but on unusual machines).
    LiveMethod Method() const;
    // What watching costs the processors beyond reading files, in words ("a chain of 5 ms
    // on each processor a sample"); empty where it costs nothing more.
    std::string Cost() const;
    // Why the better methods were not used; empty where the best one is.
    const std::string& Why() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kv
