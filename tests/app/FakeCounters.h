// A simulated machine for the clock measurement: time moves on by one microsecond at
// every read of the tick counter, the tick counter moves in steps of a given length, and
// the time-stamp counter runs at a given rate.
#pragma once

#include <cstdint>

namespace pulsimo::fakes {

struct FakeCounters {
    uint32_t firstTick = 0;
    uint64_t tickStepMicroseconds = 1000;
    uint64_t cyclesPerMicrosecond = 3000;  // 3000 MHz
    uint64_t firstCycle = 0;
    uint64_t now = 0;  // microseconds since the start
    int tickReads = 0;

    uint32_t Tick() {
        const uint64_t t = now++;
        ++tickReads;
        return static_cast<uint32_t>(firstTick + (t / tickStepMicroseconds) * tickStepMicroseconds / 1000);
    }
    uint64_t Cycles() const { return firstCycle + now * cyclesPerMicrosecond; }
};

}  // namespace pulsimo::fakes
