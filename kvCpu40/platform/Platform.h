// Everything the library and the speed test need of the operating system and the
// processor. The library reaches it only through CurrentPlatform(); tests and dump
// replay put a simulated machine in its place with UsePlatform().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvCpu40/cpuid/Registers.h"

#pragma GCC visibility push(default)

namespace kv {

// A set of processors of any width; bit n stands for processor n. Machines of up to
// 64 * kInlineWords processors keep their set in place: the library copies one at every
// binding, and a copy that allocates costs more than the binding it records.
class AffinityMask {
public:
    AffinityMask() = default;
    static AffinityMask Single(uint32_t processor);
    static AffinityMask FirstN(uint32_t count);  // processors 0 .. count-1

    bool Test(uint32_t processor) const;
    void Set(uint32_t processor);
    bool Empty() const;
    uint32_t Count() const;
    int Lowest() const;  // -1 when empty
    uint32_t Width() const { return size_ * 64; }
    std::string ToString() const;  // hexadecimal, no leading zeros: "3", "2", "ff00000000"

    // ---- processor lists ----
    // The kernel's list syntax ("0-3,8,10-11", a closing new line allowed, "" for none);
    // nullopt when the text is not such a list.
    static std::optional<AffinityMask> FromList(std::string_view list);
    std::string ToList() const;                   // "0-3,8"; "" when empty
    std::string ToList(const char* comma) const;  // the same, with another separator: "0, 2-5"
    std::vector<uint32_t> Members() const;        // ascending
    int Highest() const;                          // -1 when empty
    AffinityMask And(const AffinityMask& other) const;
    AffinityMask Without(const AffinityMask& other) const;

    friend bool operator==(const AffinityMask& a, const AffinityMask& b);

private:
    static constexpr uint32_t kInlineWords = 4;

    const uint64_t* Words() const { return size_ <= kInlineWords ? inline_ : wide_.data(); }
    uint64_t* Words() { return size_ <= kInlineWords ? inline_ : wide_.data(); }
    // Makes room for words words, the new ones zero.
    void Grow(uint32_t words);

    uint32_t size_ = 0;                   // words in use
    uint64_t inline_[kInlineWords] = {};  // the words, up to kInlineWords of them
    std::vector<uint64_t> wide_;          // the words, when there are more
};

// Where the kernel puts one online processor (/sys/devices/system/cpu/cpuN/topology/).
struct KernelProcessor {
    uint32_t package = 0;
    uint32_t core = 0;  // unique within its package
    friend bool operator==(const KernelProcessor&, const KernelProcessor&) = default;
};

// The instruction of a dependent chain: every link waits for the result of the one before.
enum class ChainKind {
    Add,       // register additions: one cycle each on every x86 core since the P6
    Multiply,  // 32-bit register multiplications: three to five cycles, by design
};

// A counter of core cycles, opened for one processor by the thread bound to it.
class CycleCounter {
public:
    virtual ~CycleCounter() = default;
    // The cycles counted so far; false when the counter cannot be read now.
    virtual bool Read(uint64_t& cycles) = 0;
};

// What a processor's whole-processor counters count, for every thread that runs on it and
// only while it is not halted: its core cycles at the clock it actually runs at, or
// reference cycles at the fixed rate of the time-stamp counter.
enum class ProcessorEvent {
    Cycles,     // APERF, or the core-cycles event
    Reference,  // MPERF, or the reference-cycles event
};

class Platform {
public:
    virtual ~Platform() = default;

    // CPUID with EAX = leaf and ECX = subLeaf, on the processor the thread runs on. Leaves
    // without sub-leaves ignore ECX; the library's own reads pass sub-leaf 0.
    virtual TCpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subLeaf) = 0;
    // The calling thread's affinity, whole.
    virtual AffinityMask ReadAffinity() = 0;
    // Whether the optional set-affinity service was found at start.
    virtual bool CanSetAffinity() const = 0;
    // Whether the kernel took the mask: it refuses one of no processor the process may run
    // on (outside its cpuset, or offline).
    virtual bool WriteAffinity(const AffinityMask& mask) = 0;
    // Whether WriteAffinity binds the calling thread alone, so that threads may be bound to
    // processors of their own at the same time (and the platform's calls may be made from
    // several threads at once). A platform with one binding for the whole process says no.
    virtual bool BindsEachThread() const { return false; }
    // The processor the calling thread runs on at this moment, -1 when unknown.
    virtual int RunningProcessor() { return -1; }
    virtual void Yield() = 0;
    // The number of processors the operating system reports (online processors).
    virtual uint32_t ProcessorCount() = 0;
    // The kernel's package and core of processors 0 to ProcessorCount() - 1, empty where the
    // kernel does not tell them all.
    virtual std::vector<KernelProcessor> KernelTopology() { return {}; }

    virtual uint32_t TickCount() = 0;  // milliseconds, wraps at 2^32
    virtual uint64_t PerformanceCounter() = 0;
    virtual uint64_t PerformanceFrequency() = 0;  // counts per second
    virtual uint64_t TimeStampCounter() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Runs work on a new thread of the highest priority the process may take, and waits
    // for it to end.
    virtual void RunTimeCritical(const std::function<void()>& work) = 0;

    // ---- what the effective clock measurement needs ----
    // Runs work(p) for every processor p of processors, each on a thread of its own bound to
    // p, all at once, and waits for them all. False when a thread could not be bound: then
    // no work ran at all. The default cannot bind threads.
    virtual bool RunBound(const std::vector<uint32_t>& processors, const std::function<void(uint32_t)>& work);
    // The core cycles of the calling thread (bound to processor), counted by the kernel's
    // performance counters; nullptr, and why in why, where there is none.
    virtual std::unique_ptr<CycleCounter> OpenThreadCycles(uint32_t processor, std::string& why);
    // The APERF register of processor (cycles at the actual clock while the core runs);
    // nullptr, and why in why, where it cannot be read.
    virtual std::unique_ptr<CycleCounter> OpenAperf(uint32_t processor, std::string& why);
    // Runs links links of a dependent chain on the calling thread, in blocks of 100 (a
    // smaller remainder is not run). The default runs it on this processor.
    virtual void RunChain(ChainKind kind, uint64_t links);

    // ---- what the live watch reads ----
    // A whole file of the kernel's (under /proc or /sys), without its closing new line;
    // nullopt when it cannot be read.
    virtual std::optional<std::string> ReadKernelFile(const std::string& path);
    // The names in a folder of the kernel's, sorted; empty when it cannot be read.
    virtual std::vector<std::string> ListKernelFolder(const std::string& path);
    // A counter of processor as a whole, read from any thread without binding it; nullptr,
    // and why in why, where there is none or the kernel does not allow it (counting all of a
    // processor needs kernel.perf_event_paranoid 0 or below, or CAP_PERFMON).
    virtual std::unique_ptr<CycleCounter> OpenProcessorCounter(uint32_t processor, ProcessorEvent event,
                                                               std::string& why);
    // The time of day, milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t WallClockMilliseconds();

    // ---- the register states the operating system enables ----
    // XCR0 as XGETBV reads it: one bit per XSAVE state component the operating system
    // enables. Empty where the processor has no XSAVE or the operating system did not enable
    // it (OSXSAVE clear). The default knows none.
    virtual std::optional<uint64_t> ReadXcr0() { return std::nullopt; }
};

// The platform in use; the real Linux one unless a test or a replay put another in place.
Platform& CurrentPlatform();
// Puts a platform in place (nullptr: back to the real one). What was built for the platform
// before, the library's root among it, is built anew.
void UsePlatform(std::shared_ptr<Platform> platform);
// Counts the UsePlatform calls: what was built for one platform compares it to see whether
// it still stands.
uint64_t PlatformGeneration();
// The platform in use, shared (the real one unless another was put in place).
std::shared_ptr<Platform> InstalledPlatform();
// Puts a platform in place for the object's lifetime, then the one it found; nullptr
// changes nothing.
class ScopedPlatform {
public:
    explicit ScopedPlatform(std::shared_ptr<Platform> platform);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    std::shared_ptr<Platform> previous_;
};
// The real platform of this machine, created once.
std::shared_ptr<Platform> RealPlatform();

}  // namespace kv

#pragma GCC visibility pop
