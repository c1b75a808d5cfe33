// The clocks of a processor or a machine, each with where it was read, and how reports name
// the sources.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

enum class ClockSource : uint8_t {
    None,            // not known
    Leaf16,          // CPUID leaf 0x16: base, maximum and bus clock
    Leaf15,          // CPUID leaf 0x15: the time-stamp counter's ratio to the core crystal
    HypervisorLeaf,  // CPUID leaf 0x40000010: the time-stamp counter's rate a hypervisor gives
    Name,            // the processor's name: "@ 3.40GHz"
    Kernel,          // the time-stamp counter's rate the kernel took at start
    Cpufreq,         // the kernel's cpufreq driver
};

// "leaf 0x16", "leaf 0x15", "leaf 0x40000010", "name", "kernel", "cpufreq"; "" for None.
constexpr std::string_view ClockSourceName(ClockSource source) {
    switch (source) {
        case ClockSource::None: break;
        case ClockSource::Leaf16: return "leaf 0x16";
        case ClockSource::Leaf15: return "leaf 0x15";
        case ClockSource::HypervisorLeaf: return "leaf 0x40000010";
        case ClockSource::Name: return "name";
        case ClockSource::Kernel: return "kernel";
        case ClockSource::Cpufreq: return "cpufreq";
    }
    return "";
}

// Base, maximum and bus clock and the time-stamp counter's rate; 0 and None where not known.
struct Frequencies {
    uint32_t baseMHz = 0;
    uint32_t maxMHz = 0;
    uint32_t busMHz = 0;
    uint64_t tscHz = 0;
    ClockSource baseFrom = ClockSource::None;
    ClockSource maxFrom = ClockSource::None;
    ClockSource busFrom = ClockSource::None;
    ClockSource tscFrom = ClockSource::None;
    friend bool operator==(const Frequencies&, const Frequencies&) = default;
};

}  // namespace kv
