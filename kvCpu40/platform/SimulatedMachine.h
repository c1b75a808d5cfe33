// A scripted machine for tests and dump replay: processors with their CPUID answers, an
// affinity mask, clocks, and a log of every platform call in the order it was made.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

class SimulatedMachine final : public Platform {
public:
    // A machine of processors.size() processors. The processor count reported is the same
    // unless SetProcessorCount overrides it.
    explicit SimulatedMachine(std::vector<LeafTable> processors);

    // ---- scripting ----
    void SetProcessorCount(uint32_t count);
    // What KernelTopology answers (nothing by default, as a kernel that does not tell), and
    // the topology files of processors 0 to processors.size() - 1 that say the same.
    void SetKernelTopology(std::vector<KernelProcessor> processors);
    void SetCanSetAffinity(bool present);
    void SetAffinity(const AffinityMask& mask);  // not logged
    const AffinityMask& Affinity() const { return mask_; }
    LeafTable& Leaves(uint32_t processor) { return processors_.at(processor); }
    uint32_t Processors() const { return static_cast<uint32_t>(processors_.size()); }
    std::span<const LeafTable> AllLeaves() const { return processors_; }

    // Clocks. By default they are simulated: one virtual time in nanoseconds, which only
    // Sleep advances (plus the per-read steps below). With UseRealClocks() every clock,
    // sleep and the time-critical run are those of the real machine (dump replay).
    void UseRealClocks();
    void SetTickCount(uint32_t ticks);                       // tick counter now
    void SetTickStep(uint32_t milliseconds);                 // virtual time added at each tick read
    void SetPerformanceFrequency(uint64_t countsPerSecond);  // default 10 MHz
    void SetTimeStampFrequency(uint64_t cyclesPerSecond);    // default 1 GHz
    void SetSleepOvershoot(int32_t milliseconds);            // added to every sleep (may be < 0)
    // Explicit readings, taken in order before the clock model is consulted.
    void QueueTickCounts(std::vector<uint32_t> readings);
    void QueuePerformanceCounts(std::vector<uint64_t> readings);
    void QueueTimeStamps(std::vector<uint64_t> readings);

    // The effective clock. Every processor runs at a clock of its own: alone, and while
    // RunBound keeps more than one processor busy (loaded); both default to the time-stamp
    // frequency. A chain of links advances virtual time by links times the kind's latency
    // (1 cycle an addition, 3 a multiplication unless set) over the clock of the processor
    // the calling thread is bound to; RunBound runs each processor's work in turn from the
    // same virtual moment and ends at the latest. Each processor's cycle counter and APERF
    // count the chains' cycles; neither is offered until OfferCounter.
    enum class Counter { ThreadCycles, Aperf };
    void SetCoreClock(uint32_t processor, uint64_t aloneHz, uint64_t loadedHz);
    void SetChainLatency(ChainKind kind, double cycles);
    void OfferCounter(Counter counter, bool advances = true);  // frozen when !advances
    // Whether RunBound binds threads (default: yes); never to a processor beyond the machine.
    void SetCanBindThreads(bool present);

    // ---- a shared machine ----
    // The processors online (by default processors 0 to Processors() - 1), present and
    // possible (by default those online, and those present); numbers between them are holes.
    // Offline processors can be neither bound to nor run on, and are not counted.
    void SetOnline(const AffinityMask& processors);
    void SetPresent(const AffinityMask& processors);
    void SetPossible(const AffinityMask& processors);
    // The process's cgroup, at path in a hierarchy of version mounted as systemd mounts it
    // (/sys/fs/cgroup; v1: its cpuset and cpu,cpuacct controllers under it).
    enum class Cgroup { V1, V2 };
    void SetCgroup(Cgroup version, const std::string& path);
    // The cpuset of the process's cgroup: a binding outside it is refused, one partly outside
    // is cut to it, as the kernel does; the mask the process has is cut to it now.
    void SetCpuset(const AffinityMask& processors);
    // The CPU quota of the cgroup at path (the process's or one above it): quota
    // microseconds of every period; a negative quota sets none.
    void SetQuota(const std::string& path, int64_t quota, uint64_t period);
    // The NUMA nodes, numbered from 0, and their processors.
    void SetNumaNodes(const std::vector<AffinityMask>& nodes);

    // ---- what the live watch reads ----
    // The kernel's files: each read takes the next content of its path's queue, the last one
    // staying; a path never set cannot be read. Folders list the names set beneath them.
    void SetKernelFile(const std::string& path, std::string content);
    void QueueKernelFile(const std::string& path, std::vector<std::string> contents);
    // A processor's whole-processor counters: busy (0 to 1) of the virtual time at hz
    // cycles a second, the reference cycles at the time-stamp frequency, from now on. They
    // are offered once scripted, or with why as the refusal of every processor's counters.
    void SetProcessorActivity(uint32_t processor, double busy, uint64_t hz);
    void RefuseProcessorCounters(std::string why) { processorRefusal_ = std::move(why); }
    void SetWallClock(int64_t millisecondsSince1970) { wallBase_ = millisecondsSince1970; }

    // What ReadXcr0 answers (nothing by default, as without XSAVE).
    void SetXcr0(std::optional<uint64_t> xcr0) { xcr0_ = xcr0; }

    // ---- the call log ----
    // Entries: "read mask 3", "set mask 2", "yield", "count 2", "kernel topology", "cpuid 0x00000001 on 1" (sub-leaf
    // 0), "cpuid 0x00000004.2 on 0" (sub-leaf 2), "ticks 200", "perf 2000000", "perf freq 10000000", "tsc 489199400",
    // "sleep 200", "run time-critical", "end time-critical", "run bound 0,1", "open cycles on 0", "open aperf on 0",
    // "read cycles on 0", "read aperf on 0", "chain add 1000 on 0", "chain multiply 300 on 1". Masks are
    // lower-case hexadecimal. The watch's reads: "read file /proc/stat", "list folder
    // /sys/class/hwmon", "open processor cycles on 0", "open processor reference on 0",
    // "read processor cycles on 0", "read processor reference on 0", "wall clock". On a shared
    // machine: "set mask 1 refused" (outside the cpuset, or offline), "running on 1". Reading XCR0:
    // "xgetbv".
    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // On by default. A long replay with real clocks (a speed test polling the clocks) can
    // turn it off to keep the log from growing without bound.
    void SetLogging(bool on);
    size_t CpuidCount() const;  // "cpuid" entries in the log

    // ---- Platform ----
    TCpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subLeaf) override;
    AffinityMask ReadAffinity() override;
    bool CanSetAffinity() const override { return canSetAffinity_; }
    bool WriteAffinity(const AffinityMask& mask) override;
    int RunningProcessor() override;
    void Yield() override;
    uint32_t ProcessorCount() override;
    std::vector<KernelProcessor> KernelTopology() override;
    uint32_t TickCount() override;
    uint64_t PerformanceCounter() override;
    uint64_t PerformanceFrequency() override;
    uint64_t TimeStampCounter() override;
    void Sleep(uint32_t milliseconds) override;
    void RunTimeCritical(const std::function<void()>& work) override;
    bool RunBound(const std::vector<uint32_t>& processors, const std::function<void(uint32_t)>& work) override;
    std::unique_ptr<CycleCounter> OpenThreadCycles(uint32_t processor, std::string& why) override;
    std::unique_ptr<CycleCounter> OpenAperf(uint32_t processor, std::string& why) override;
    void RunChain(ChainKind kind, uint64_t links) override;
    std::optional<std::string> ReadKernelFile(const std::string& path) override;
    std::vector<std::string> ListKernelFolder(const std::string& path) override;
    std::unique_ptr<CycleCounter> OpenProcessorCounter(uint32_t processor, ProcessorEvent event,
                                                       std::string& why) override;
    int64_t WallClockMilliseconds() override;
    std::optional<uint64_t> ReadXcr0() override;

private:
    class ProcessorCounter;
    struct Activity {
        double busy = 0;
        uint64_t hz = 0;
        long double cycles = 0, reference = 0;  // up to at
        uint64_t at = 0;                        // virtual nanoseconds
    };
    Activity& ActivityNow(uint32_t processor);  // brought up to the virtual time
    class SimulatedCounter;
    struct Core {
        uint64_t aloneHz = 0;  // 0: the time-stamp frequency
        uint64_t loadedHz = 0;
        long double cycles = 0;  // of every chain run on it
    };
    Core& CoreOf(uint32_t processor);
    uint32_t BoundProcessor() const;  // the lowest of the mask
    std::unique_ptr<CycleCounter> Open(Counter counter, uint32_t processor, std::string& why);
    void Record(std::string entry);
    void Record(const char* what, uint64_t value);  // "what value"

    std::vector<LeafTable> processors_;
    uint32_t count_;
    std::vector<KernelProcessor> kernel_;
    bool canSetAffinity_ = true;
    AffinityMask mask_;
    std::vector<std::string> log_;
    bool logging_ = true;

    bool realClocks_ = false;
    std::shared_ptr<Platform> real_;
    uint64_t nanoseconds_ = 0;
    uint32_t tickBase_ = 0;
    uint32_t tickStep_ = 0;
    uint64_t perfFrequency_ = 10'000'000;
    uint64_t tscFrequency_ = 1'000'000'000;
    int32_t sleepOvershoot_ = 0;
    std::deque<uint32_t> ticks_;
    std::deque<uint64_t> perf_;
    std::deque<uint64_t> tsc_;

    std::map<uint32_t, Core> cores_;
    double addLatency_ = 1;
    double multiplyLatency_ = 3;

    std::optional<uint64_t> xcr0_;
    bool loaded_ = false;
    bool canBind_ = true;
    std::map<Counter, bool> offered_;  // counter: whether it advances

    // The processors a binding may take: online, in the cpuset.
    AffinityMask Bindable() const;
    // The folder of the cgroup at path in the hierarchy of a controller ("cpuset", "cpu").
    std::string CgroupFolder(const std::string& controller, const std::string& path) const;
    AffinityMask online_;
    std::optional<AffinityMask> cpuset_;
    Cgroup cgroup_ = Cgroup::V2;
    std::string cgroupPath_ = "/";
    std::map<std::string, std::deque<std::string>> files_;
    std::map<uint32_t, Activity> activity_;
    std::string processorRefusal_;
    int64_t wallBase_ = 0;
};

// A machine that replays the processors of a dump: all of them in its mask, affinity
// settable, real clocks.
std::shared_ptr<SimulatedMachine> MachineFromDump(std::vector<LeafTable> processors);

}  // namespace kv
