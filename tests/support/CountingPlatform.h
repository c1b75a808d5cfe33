// Forwards every platform call to a real platform and counts the calls, so that a test can
// check, and a benchmark report, how many calls an operation costs on this machine.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "kvCpu40/platform/Platform.h"

namespace kv {

// Each counted method raises calls_ before forwarding and returns the real platform's result
// unchanged. CanSetAffinity, BindsEachThread and RunningProcessor are forwarded without being
// counted.
class CountingPlatform final : public Platform {
public:
    explicit CountingPlatform(std::shared_ptr<Platform> real) : real_(std::move(real)) {}

    // The total over every counted method, including those that also have a counter of their own.
    uint64_t Calls() const { return calls_; }
    uint64_t CpuidCalls() const { return cpuid_; }
    uint64_t Bindings() const { return bindings_; }
    uint64_t TimeStamps() const { return timeStamps_; }
    uint64_t FileReads() const { return fileReads_; }
    // Each counter is zeroed on its own, not in one atomic step, so a call made during Reset may
    // leave one counter raised.
    void Reset() { calls_ = cpuid_ = bindings_ = timeStamps_ = fileReads_ = 0; }

    // Counted in both the total and cpuid_.
    TCpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subLeaf) override {
        ++calls_;
        ++cpuid_;
        return real_->ExecuteCpuid(leaf, subLeaf);
    }
    AffinityMask ReadAffinity() override {
        ++calls_;
        return real_->ReadAffinity();
    }
    bool CanSetAffinity() const override { return real_->CanSetAffinity(); }
    // Every attempt is counted, including one the real platform refuses.
    bool WriteAffinity(const AffinityMask& mask) override {
        ++calls_;
        ++bindings_;
        return real_->WriteAffinity(mask);
    }
    bool BindsEachThread() const override { return real_->BindsEachThread(); }
    int RunningProcessor() override { return real_->RunningProcessor(); }
    void Yield() override {
        ++calls_;
        real_->Yield();
    }
    uint32_t ProcessorCount() override {
        ++calls_;
        return real_->ProcessorCount();
    }
    std::vector<KernelProcessor> KernelTopology() override {
        ++calls_;
        return real_->KernelTopology();
    }
    uint32_t TickCount() override {
        ++calls_;
        return real_->TickCount();
    }
    uint64_t PerformanceCounter() override {
        ++calls_;
        return real_->PerformanceCounter();
    }
    uint64_t PerformanceFrequency() override {
        ++calls_;
        return real_->PerformanceFrequency();
    }
    uint64_t TimeStampCounter() override {
        ++calls_;
        ++timeStamps_;
        return real_->TimeStampCounter();
    }
    void Sleep(uint32_t milliseconds) override {
        ++calls_;
        real_->Sleep(milliseconds);
    }
    void RunTimeCritical(const std::function<void()>& work) override {
        ++calls_;
        real_->RunTimeCritical(work);
    }
    bool RunBound(const std::vector<uint32_t>& processors, const std::function<void(uint32_t)>& work) override {
        ++calls_;
        return real_->RunBound(processors, work);
    }
    // why is passed through, so the real platform's reason reaches the caller.
    std::unique_ptr<CycleCounter> OpenThreadCycles(uint32_t processor, std::string& why) override {
        ++calls_;
        return real_->OpenThreadCycles(processor, why);
    }
    std::unique_ptr<CycleCounter> OpenAperf(uint32_t processor, std::string& why) override {
        ++calls_;
        return real_->OpenAperf(processor, why);
    }
    void RunChain(ChainKind kind, uint64_t links) override {
        ++calls_;
        real_->RunChain(kind, links);
    }
    std::optional<std::string> ReadKernelFile(const std::string& path) override {
        ++calls_;
        ++fileReads_;
        return real_->ReadKernelFile(path);
    }
    std::optional<uint64_t> ReadXcr0() override {
        ++calls_;
        return real_->ReadXcr0();
    }

private:
    // Shared ownership keeps the real platform alive as long as this wrapper.
    std::shared_ptr<Platform> real_;
    // Counted from every capturing thread at once.
    std::atomic<uint64_t> calls_ = 0;
    std::atomic<uint64_t> cpuid_ = 0;
    std::atomic<uint64_t> bindings_ = 0;
    std::atomic<uint64_t> timeStamps_ = 0;
    std::atomic<uint64_t> fileReads_ = 0;
};

// Puts a counting platform over the real one in place and returns it.
inline std::shared_ptr<CountingPlatform> UseCountingPlatform() {
    // The returned pointer lets the test read and reset the counts after installing it.
    auto counting = std::make_shared<CountingPlatform>(RealPlatform());
    UsePlatform(counting);
    return counting;
}

}  // namespace kv
