// A platform of fixed answers for tests that script one or two calls and override them: a
// machine of a given number of processors, all in the mask, bindings taken, every clock at 0.
#pragma once

#include <cstdint>
#include <functional>

#include "kvCpu40/platform/Platform.h"

namespace kv {

class StubPlatform : public Platform {
public:
    explicit StubPlatform(uint32_t processors) : processors_(processors) {}

    TCpuidRegisters ExecuteCpuid(uint32_t, uint32_t) override { return {}; }
    AffinityMask ReadAffinity() override { return AffinityMask::FirstN(processors_); }
    bool CanSetAffinity() const override { return true; }
    bool WriteAffinity(const AffinityMask&) override { return true; }
    void Yield() override {}
    uint32_t ProcessorCount() override { return processors_; }
    uint32_t TickCount() override { return 0; }
    uint64_t PerformanceCounter() override { return 0; }
    uint64_t PerformanceFrequency() override { return 1; }
    uint64_t TimeStampCounter() override { return 0; }
    void Sleep(uint32_t) override {}
    void RunTimeCritical(const std::function<void()>& work) override { work(); }

private:
    const uint32_t processors_;
};

}  // namespace kv
