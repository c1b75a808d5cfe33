// The effective clock: how fast a core actually runs while it is busy, counted in core
// cycles over a measured interval, as opposed to the time-stamp counter's fixed rate that
// the speed information counts. Each processor is measured alone, one after another (a
// core's clock depends on how many others are busy), and then all of them at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/Identity.h"

namespace kv {

// How the cycles were counted, best first: the kernel's cycle counter of the measuring
// thread, the processor's APERF register, or a chain of dependent additions of one cycle a
// link timed against the performance counter.
enum class ClockMethod { None, Cycles, Aperf, Chain };

// "none", "cycles", "aperf", "chain".
const char* ClockMethodName(ClockMethod method);

// Why a chain of additions cannot tell this core's cycles (its additions do not take one
// cycle each, or nobody knows that they do); empty where it can.
std::string ChainRefusal(const Identity& identity);

// A chain figure is uncertain when its multiplication chain gives a clock this far off the
// additions' one (a fraction).
inline constexpr double kChainTolerance = 0.02;

struct ClockTarget {
    uint32_t processor = 0;
    Identity identity;  // of the processor's capture: whether the chain may count its cycles
};

struct ClockRequest {
    std::vector<ClockTarget> targets;  // each measured alone, in this order
    // The processors kept busy together for the all-core figure, usually every processor
    // of the machine; empty: no all-core interval.
    std::vector<uint32_t> allCores;
    uint32_t intervalMs = 200;  // each processor alone, and the all-core interval
};

struct ProcessorClock {
    uint32_t processor = 0;
    ClockMethod method = ClockMethod::None;
    uint32_t aloneMHz = 0;  // the single-core figure
    uint32_t allMHz = 0;    // the all-core figure; 0 where it was not measured
    // Chain only: the multiplication chain disagreed with the additions by more than
    // kChainTolerance, alone or with all cores busy.
    bool uncertain = false;
    uint32_t multiplyMHz = 0;      // chain only: the multiplications' clock, alone
    uint32_t multiplyLatency = 0;  // chain only: the cycles a multiplication was taken to take
    // Why the better methods were not used: every method's reason when none was.
    std::string why;
};

// The clock of the core the calling thread runs on (bound to it) while it runs chains of
// additions for about milliseconds: the fastest chain's links a second, in MHz. 0 where the
// performance counter does not advance. Valid only where ChainRefusal has no objection.
uint32_t TimeAdditionChains(uint32_t milliseconds);

// Measures the targets' clocks on the current platform, about intervalMs each and
// intervalMs for all cores. Processors are bound one thread each; a platform that cannot
// bind threads gives method None for every target.
std::vector<ProcessorClock> MeasureEffectiveClocks(const ClockRequest& request);

}  // namespace kv
