/*
 * Plays a Platform from scripted state: per-processor CPUID tables, an affinity mask, one virtual
 * clock in nanoseconds and a map of kernel file contents, logging each call while logging is on.
 * Tick reads, Sleep, RunChain and RunBound advance the virtual time; the performance counter,
 * time-stamp counter and wall clock are derived from it unless queued readings or real clocks
 * answer first. The cgroup, cpuset, quota, online and NUMA setters write the kernel files a reader
 * would parse. SetCpuset and SetQuota pick their folders from the version and path in force when
 * they are called, so SetCgroup should come first. Chains add cycles to per-processor cores that
 * SimulatedCounter reads, while ProcessorCounter integrates scripted busy fractions over virtual
 * time.
 */
#include "kvCpu40/platform/SimulatedMachine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace kv {

namespace {

constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

// Counts at frequency after nanoseconds, nanoseconds * frequency / 10^9 rounded down, without
// overflow in between and without a 128-bit type (32-bit x86 has none): with n = nq * 10^9 + nr
// and f = fq * 10^9 + fr, it is nq * f + nr * fq + nr * fr / 10^9, and nr * fr < 10^18. Only
// a result beyond 64 bits wraps around.
uint64_t Scale(uint64_t nanoseconds, uint64_t frequency) {
    const uint64_t nq = nanoseconds / kNanosecondsPerSecond, nr = nanoseconds % kNanosecondsPerSecond;
    const uint64_t fq = frequency / kNanosecondsPerSecond, fr = frequency % kNanosecondsPerSecond;
    // Example: n = 2.5 * 10^9 ns and f = 10 MHz give nq = 2, nr = 5 * 10^8, fq = 0 and fr = 10^7,
    // so the result is 2 * 10^7 + 0 + 5 * 10^6 = 25,000,000 counts.
    return nq * frequency + nr * fq + nr * fr / kNanosecondsPerSecond;
}

// Pops the oldest queued reading into value; on an empty queue it returns false and leaves value
// untouched, so the caller falls back to its clock model.
template <typename T>
bool TakeQueued(std::deque<T>& queue, T& value) {
    if (queue.empty()) return false;
    value = queue.front();
    queue.pop_front();
    return true;
}

}  // namespace

// The initializers rely on member declaration order: count_ after processors_, mask_ after count_,
// online_ after mask_. Every processor therefore starts online and in the thread's mask.
SimulatedMachine::SimulatedMachine(std::vector<LeafTable> processors)
    : processors_(std::move(processors)),
      count_(static_cast<uint32_t>(processors_.size())),
      mask_(AffinityMask::FirstN(count_)),
      online_(mask_) {}

void SimulatedMachine::SetProcessorCount(uint32_t count) { count_ = count; }

// Entry p describes cpu p, and its package and core are written as decimal text. Topology files of
// processors beyond the new list, written by an earlier call, stay in place.
void SimulatedMachine::SetKernelTopology(std::vector<KernelProcessor> processors) {
    for (size_t p = 0; p < processors.size(); ++p) {
        const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(p) + "/topology/";
        SetKernelFile(folder + "physical_package_id", std::to_string(processors[p].package));
        SetKernelFile(folder + "core_id", std::to_string(processors[p].core));
    }
    kernel_ = std::move(processors);
}

void SimulatedMachine::SetCanSetAffinity(bool present) { canSetAffinity_ = present; }

void SimulatedMachine::SetAffinity(const AffinityMask& mask) { mask_ = mask; }

// There is no call that turns real clocks off again. Queued tick, performance and time-stamp
// readings are still taken before the real platform is asked.
void SimulatedMachine::UseRealClocks() {
    realClocks_ = true;
    real_ = RealPlatform();
}

void SimulatedMachine::SetTickCount(uint32_t ticks) {
    // Stores an offset so that the next modelled tick read returns ticks. Unsigned wraparound
    // keeps this exact: at 1500 ms of virtual time, SetTickCount(200) stores 200 - 1500 modulo
    // 2^32, and the next read adds the 1500 back to give 200.
    tickBase_ = ticks - static_cast<uint32_t>(nanoseconds_ / kNanosecondsPerMillisecond);
}

void SimulatedMachine::SetTickStep(uint32_t milliseconds) { tickStep_ = milliseconds; }

void SimulatedMachine::SetPerformanceFrequency(uint64_t countsPerSecond) { perfFrequency_ = countsPerSecond; }

void SimulatedMachine::SetTimeStampFrequency(uint64_t cyclesPerSecond) { tscFrequency_ = cyclesPerSecond; }

void SimulatedMachine::SetSleepOvershoot(int32_t milliseconds) { sleepOvershoot_ = milliseconds; }

void SimulatedMachine::SetLogging(bool on) { logging_ = on; }

void SimulatedMachine::QueueTickCounts(std::vector<uint32_t> readings) {
    // Appends, so several calls queue their readings one after another in call order.
    ticks_.insert(ticks_.end(), readings.begin(), readings.end());
}

void SimulatedMachine::QueuePerformanceCounts(std::vector<uint64_t> readings) {
    perf_.insert(perf_.end(), readings.begin(), readings.end());
}

void SimulatedMachine::QueueTimeStamps(std::vector<uint64_t> readings) {
    tsc_.insert(tsc_.end(), readings.begin(), readings.end());
}

// Counts log entries only, so it reads zero while logging is off or after ClearLog.
size_t SimulatedMachine::CpuidCount() const {
    return static_cast<size_t>(
        std::count_if(log_.begin(), log_.end(), [](const std::string& entry) { return entry.starts_with("cpuid "); }));
}

void SimulatedMachine::Record(std::string entry) {
    if (logging_) log_.push_back(std::move(entry));
}

void SimulatedMachine::Record(const char* what, uint64_t value) {
    if (!logging_) return;
    char text[48];
    // snprintf truncates, and never writes past the buffer, if the label and number together
    // exceed 47 characters.
    std::snprintf(text, sizeof text, "%s %" PRIu64, what, value);
    log_.emplace_back(text);
}

std::vector<KernelProcessor> SimulatedMachine::KernelTopology() {
    if (logging_) Record("kernel topology");
    return kernel_;
}

// Answers from the table of the lowest processor in the mask, which stands for the processor the
// thread runs on. An empty mask, or a lowest processor beyond the tables, falls back to processor
// 0.
TCpuidRegisters SimulatedMachine::ExecuteCpuid(uint32_t leaf, uint32_t subLeaf) {
    const int lowest = mask_.Lowest();
    const uint32_t processor =
        lowest >= 0 && static_cast<size_t>(lowest) < processors_.size() ? static_cast<uint32_t>(lowest) : 0;
    if (logging_) {
        char text[64];
        if (subLeaf == 0)
            std::snprintf(text, sizeof text, "cpuid 0x%08" PRIx32 " on %" PRIu32, leaf, processor);
        else
            std::snprintf(text, sizeof text, "cpuid 0x%08" PRIx32 ".%" PRIu32 " on %" PRIu32, leaf, subLeaf, processor);
        log_.emplace_back(text);
    }
    // Only when there are no tables at all is processor 0 out of range, and then a
    // default-constructed register set is returned.
    if (processor >= processors_.size()) return {};
    return ReadLeaf(processors_[processor], leaf, subLeaf);
}

AffinityMask SimulatedMachine::ReadAffinity() {
    if (logging_) Record("read mask " + mask_.ToString());
    return mask_;
}

bool SimulatedMachine::WriteAffinity(const AffinityMask& mask) {
    // Without affinity support the call fails before anything is logged.
    if (!canSetAffinity_) return false;
    // The request is cut to online processors inside the cpuset, and only an empty result is
    // refused. Example: with cpuset {0,1}, a request for {1,2} leaves the mask at {1} and returns
    // true.
    const AffinityMask taken = mask.And(Bindable());
    if (logging_) Record("set mask " + mask.ToString() + (taken.Empty() ? " refused" : ""));
    if (taken.Empty()) return false;
    mask_ = taken;
    return true;
}

int SimulatedMachine::RunningProcessor() {
    // The thread is taken to run on its mask's lowest processor, the same choice that ExecuteCpuid
    // and BoundProcessor make.
    const int running = mask_.Lowest();
    if (logging_) Record("running on " + std::to_string(running));
    return running;
}

// Without a cpuset, being online is the only limit.
AffinityMask SimulatedMachine::Bindable() const { return cpuset_ ? online_.And(*cpuset_) : online_; }

// Taking processors offline also removes them from the thread's mask and from the reported count.
// A mask that held only offline processors ends up empty.
void SimulatedMachine::SetOnline(const AffinityMask& processors) {
    online_ = processors;
    count_ = processors.Count();
    mask_ = mask_.And(processors);
    SetKernelFile("/sys/devices/system/cpu/online", processors.ToList());
}

void SimulatedMachine::SetPresent(const AffinityMask& processors) {
    SetKernelFile("/sys/devices/system/cpu/present", processors.ToList());
}

void SimulatedMachine::SetPossible(const AffinityMask& processors) {
    SetKernelFile("/sys/devices/system/cpu/possible", processors.ToList());
}

// The root path maps to the mount point itself, so no trailing slash appears. In v1 the cpu
// controller lives in the joint cpu,cpuacct folder: controller cpu with path /app gives
// /sys/fs/cgroup/cpu,cpuacct/app.
std::string SimulatedMachine::CgroupFolder(const std::string& controller, const std::string& path) const {
    const std::string below = path == "/" ? "" : path;
    if (cgroup_ == Cgroup::V2) return "/sys/fs/cgroup" + below;
    return "/sys/fs/cgroup/" + std::string(controller == "cpu" ? "cpu,cpuacct" : controller) + below;
}

// Writes /proc/self/cgroup and mountinfo in the layout a reader parses to find the hierarchy. v2
// has a single 0:: line and one cgroup2 mount; v1 has cpuset and cpu,cpuacct lines with separate
// mounts under a tmpfs. Files written earlier for the other version are not removed.
void SimulatedMachine::SetCgroup(Cgroup version, const std::string& path) {
    cgroup_ = version;
    cgroupPath_ = path;
    if (version == Cgroup::V2) {
        SetKernelFile("/proc/self/cgroup", "0::" + path);
        SetKernelFile("/proc/self/mountinfo",
                      "24 30 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
                      "29 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
                      "rw,nsdelegate,memory_recursiveprot");
    } else {
        SetKernelFile("/proc/self/cgroup",
                      "12:cpuset:" + path + "\n4:cpu,cpuacct:" + path + "\n1:name=systemd:" + path + "\n0::/");
        SetKernelFile("/proc/self/mountinfo",
                      "24 30 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
                      "31 24 0:27 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
                      "38 31 0:34 / /sys/fs/cgroup/cpuset rw,nosuid,nodev,noexec,relatime shared:17 - cgroup cgroup "
                      "rw,cpuset\n"
                      "39 31 0:35 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime shared:18 - cgroup "
                      "cgroup rw,cpu,cpuacct");
    }
}

void SimulatedMachine::SetCpuset(const AffinityMask& processors) {
    cpuset_ = processors;
    mask_ = mask_.And(processors);
    // v2 and v1 name the effective-cpus file differently; the file lands under the cgroup path set
    // at the time of this call.
    const std::string file = cgroup_ == Cgroup::V2 ? "/cpuset.cpus.effective" : "/cpuset.effective_cpus";
    SetKernelFile(CgroupFolder("cpuset", cgroupPath_) + file, processors.ToList());
}

void SimulatedMachine::SetQuota(const std::string& path, int64_t quota, uint64_t period) {
    const std::string folder = CgroupFolder("cpu", path);
    if (cgroup_ == Cgroup::V2) {
        // A negative quota is written as max. Example: quota 150000 with period 100000 gives the
        // text 150000 100000, one and a half processors' worth.
        SetKernelFile(folder + "/cpu.max", (quota < 0 ? "max" : std::to_string(quota)) + " " + std::to_string(period));
    } else {
        // v1 marks "no quota" with -1, whatever negative value was passed.
        SetKernelFile(folder + "/cpu.cfs_quota_us", std::to_string(quota < 0 ? -1 : quota));
        SetKernelFile(folder + "/cpu.cfs_period_us", std::to_string(period));
    }
}

void SimulatedMachine::SetNumaNodes(const std::vector<AffinityMask>& nodes) {
    // An empty list writes no node files, as on a kernel that names no nodes. Otherwise nodes are
    // numbered from 0, and the online list covers exactly those numbers.
    if (nodes.empty()) return;
    SetKernelFile("/sys/devices/system/node/online",
                  AffinityMask::FirstN(static_cast<uint32_t>(nodes.size())).ToList());
    for (size_t n = 0; n < nodes.size(); ++n)
        SetKernelFile("/sys/devices/system/node/node" + std::to_string(n) + "/cpulist", nodes[n].ToList());
}

void SimulatedMachine::Yield() { Record("yield"); }

uint32_t SimulatedMachine::ProcessorCount() {
    Record("count", count_);
    return count_;
}

uint32_t SimulatedMachine::TickCount() {
    uint32_t ticks = 0;
    // Queued readings come first. Otherwise the modelled value is taken before the step is added:
    // with step 10, successive reads give base, base+10, base+20. The cast to 32 bits lets the
    // count wrap after 2^32 milliseconds.
    if (!TakeQueued(ticks_, ticks)) {
        if (realClocks_) {
            ticks = real_->TickCount();
        } else {
            ticks = tickBase_ + static_cast<uint32_t>(nanoseconds_ / kNanosecondsPerMillisecond);
            nanoseconds_ += uint64_t{tickStep_} * kNanosecondsPerMillisecond;
        }
    }
    Record("ticks", ticks);
    return ticks;
}

uint64_t SimulatedMachine::PerformanceCounter() {
    uint64_t counts = 0;
    // Reading never advances virtual time, so two reads with no sleep, tick read or chain between
    // them return the same value.
    if (!TakeQueued(perf_, counts))
        counts = realClocks_ ? real_->PerformanceCounter() : Scale(nanoseconds_, perfFrequency_);
    Record("perf", counts);
    return counts;
}

uint64_t SimulatedMachine::PerformanceFrequency() {
    // The frequency has no queue; it is either the scripted value or the real one.
    const uint64_t frequency = realClocks_ ? real_->PerformanceFrequency() : perfFrequency_;
    Record("perf freq", frequency);
    return frequency;
}

uint64_t SimulatedMachine::TimeStampCounter() {
    uint64_t cycles = 0;
    if (!TakeQueued(tsc_, cycles))
        cycles = realClocks_ ? real_->TimeStampCounter() : Scale(nanoseconds_, tscFrequency_);
    Record("tsc", cycles);
    return cycles;
}

void SimulatedMachine::Sleep(uint32_t milliseconds) {
    Record("sleep", milliseconds);
    if (realClocks_) {
        real_->Sleep(milliseconds);
        return;
    }
    // The overshoot may be negative, and the sum is clamped at zero so virtual time never runs
    // backwards. Sleep 5 with overshoot -8 advances nothing; sleep 200 with overshoot 3 advances
    // 203 ms.
    const int64_t slept = std::max<int64_t>(0, int64_t{milliseconds} + sleepOvershoot_);
    nanoseconds_ += static_cast<uint64_t>(slept) * kNanosecondsPerMillisecond;
}

void SimulatedMachine::RunTimeCritical(const std::function<void()>& work) {
    Record("run time-critical");
    // In simulation the work runs inline; its log entries fall between the two markers.
    if (realClocks_)
        real_->RunTimeCritical(work);
    else
        work();
    Record("end time-critical");
}

// A counter of the scripted machine: the cycles its chains ran on one processor, or the
// value at opening for ever when it is frozen.
class SimulatedMachine::SimulatedCounter final : public CycleCounter {
public:
    SimulatedCounter(SimulatedMachine& machine, Counter counter, uint32_t processor, bool advances)
        : machine_(machine),
          counter_(counter),
          processor_(processor),
          advances_(advances),
          frozen_(static_cast<uint64_t>(machine.CoreOf(processor).cycles)) {}

    bool Read(uint64_t& cycles) override {
        machine_.Record(std::string(counter_ == Counter::ThreadCycles ? "read cycles on " : "read aperf on ") +
                        std::to_string(processor_));
        // The long double total is truncated to whole cycles.
        cycles = advances_ ? static_cast<uint64_t>(machine_.CoreOf(processor_).cycles) : frozen_;
        return true;
    }

private:
    SimulatedMachine& machine_;
    const Counter counter_;
    const uint32_t processor_;
    const bool advances_;
    const uint64_t frozen_;
};

// A clock of zero makes RunChain fall back to the time-stamp frequency.
void SimulatedMachine::SetCoreClock(uint32_t processor, uint64_t aloneHz, uint64_t loadedHz) {
    Core& core = CoreOf(processor);
    core.aloneHz = aloneHz;
    core.loadedHz = loadedHz;
}

void SimulatedMachine::SetChainLatency(ChainKind kind, double cycles) {
    (kind == ChainKind::Add ? addLatency_ : multiplyLatency_) = cycles;
}

// Offering the same counter again overwrites whether it advances.
void SimulatedMachine::OfferCounter(Counter counter, bool advances) { offered_[counter] = advances; }

void SimulatedMachine::SetCanBindThreads(bool present) { canBind_ = present; }

// std::map::operator[] inserts a zeroed core on first use, so any processor number gets an entry.
SimulatedMachine::Core& SimulatedMachine::CoreOf(uint32_t processor) { return cores_[processor]; }

uint32_t SimulatedMachine::BoundProcessor() const {
    const int lowest = mask_.Lowest();
    // An empty mask falls back to processor 0.
    return lowest >= 0 ? static_cast<uint32_t>(lowest) : 0;
}

bool SimulatedMachine::RunBound(const std::vector<uint32_t>& processors, const std::function<void(uint32_t)>& work) {
    std::string list;
    for (const uint32_t processor : processors) list += (list.empty() ? "" : ",") + std::to_string(processor);
    // The request is logged before any check, so refused runs appear in the log too.
    Record("run bound " + list);
    if (!canBind_ || processors.empty()) return false;
    for (const uint32_t processor : processors)
        if (processor >= processors_.size() || !Bindable().Test(processor)) return false;
    const AffinityMask saved = mask_;
    const uint64_t start = nanoseconds_;
    uint64_t end = start;
    // Only a run over more than one processor counts as loaded, which makes RunChain use loadedHz.
    loaded_ = processors.size() > 1;
    // Each processor's work starts from the same virtual moment with the mask narrowed to that
    // processor, and the run ends at the latest finish. Example: chains of 3 ms and 5 ms started
    // at 10 ms leave the clock at 15 ms.
    for (const uint32_t processor : processors) {
        mask_ = AffinityMask::Single(processor);
        nanoseconds_ = start;
        work(processor);
        end = std::max(end, nanoseconds_);
    }
    loaded_ = false;
    mask_ = saved;
    nanoseconds_ = end;
    return true;
}

// A counter kind is offered only after OfferCounter; why is written only on refusal.
std::unique_ptr<CycleCounter> SimulatedMachine::Open(Counter counter, uint32_t processor, std::string& why) {
    const bool cycles = counter == Counter::ThreadCycles;
    Record(std::string(cycles ? "open cycles on " : "open aperf on ") + std::to_string(processor));
    const auto offered = offered_.find(counter);
    if (offered == offered_.end()) {
        why = cycles ? "the simulated machine offers no cycle counter" : "the simulated machine offers no APERF";
        return nullptr;
    }
    return std::make_unique<SimulatedCounter>(*this, counter, processor, offered->second);
}

std::unique_ptr<CycleCounter> SimulatedMachine::OpenThreadCycles(uint32_t processor, std::string& why) {
    return Open(Counter::ThreadCycles, processor, why);
}

std::unique_ptr<CycleCounter> SimulatedMachine::OpenAperf(uint32_t processor, std::string& why) {
    return Open(Counter::Aperf, processor, why);
}

void SimulatedMachine::RunChain(ChainKind kind, uint64_t links) {
    // With real clocks the real platform runs the chain, and the simulated cores gain no cycles.
    if (realClocks_) {
        real_->RunChain(kind, links);
        return;
    }
    const uint32_t processor = BoundProcessor();
    if (logging_) {
        char text[80];
        std::snprintf(text, sizeof text, "chain %s %" PRIu64 " on %" PRIu32,
                      kind == ChainKind::Add ? "add" : "multiply", links, processor);
        log_.emplace_back(text);
    }
    Core& core = CoreOf(processor);
    uint64_t hz = loaded_ ? core.loadedHz : core.aloneHz;
    if (hz == 0) hz = tscFrequency_;
    // links / 100 * 100 drops any remainder below a multiple of 100: 1050 additions at latency 1
    // count 1000 cycles, and 99 additions count none. At 2 GHz those 1000 cycles advance virtual
    // time by 500 ns.
    const long double cycles =
        static_cast<long double>(links / 100 * 100) * (kind == ChainKind::Add ? addLatency_ : multiplyLatency_);
    core.cycles += cycles;
    nanoseconds_ += static_cast<uint64_t>(cycles * kNanosecondsPerSecond / hz);
}

void SimulatedMachine::SetKernelFile(const std::string& path, std::string content) {
    // Replaces the whole queue, discarding any contents not yet read.
    files_[path] = {std::move(content)};
}

void SimulatedMachine::QueueKernelFile(const std::string& path, std::vector<std::string> contents) {
    // Appends behind whatever is queued, including a content set earlier.
    std::deque<std::string>& queue = files_[path];
    queue.insert(queue.end(), std::make_move_iterator(contents.begin()), std::make_move_iterator(contents.end()));
}

std::optional<std::string> SimulatedMachine::ReadKernelFile(const std::string& path) {
    Record("read file " + path);
    const auto file = files_.find(path);
    if (file == files_.end() || file->second.empty()) return std::nullopt;
    std::string content = file->second.front();
    // The last content is never popped, so it answers every later read. A path queued with an
    // empty list reads as absent.
    if (file->second.size() > 1) file->second.pop_front();
    return content;
}

std::vector<std::string> SimulatedMachine::ListKernelFolder(const std::string& path) {
    Record("list folder " + path);
    const std::string prefix = path + "/";
    std::vector<std::string> names;
    // Walks the sorted keys from the prefix and takes the first path component below it. A
    // subfolder's files sit next to each other in the map, so comparing with the last name gives
    // each subfolder one name: files a/x/1, a/x/2 and a/y listed under a give x, y.
    for (auto file = files_.lower_bound(prefix); file != files_.end() && file->first.starts_with(prefix); ++file) {
        const std::string name =
            file->first.substr(prefix.size(), file->first.find('/', prefix.size()) - prefix.size());
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    return names;
}

// Integrates from the last update up to now at the old busy fraction and clock, so a change takes
// effect only from the current virtual moment. Example: busy 0.5 at 2 GHz over 10 ms adds 10^7
// cycles, and 5 * 10^6 reference cycles at the default 1 GHz.
SimulatedMachine::Activity& SimulatedMachine::ActivityNow(uint32_t processor) {
    Activity& activity = activity_[processor];
    const long double seconds = static_cast<long double>(nanoseconds_ - activity.at) / kNanosecondsPerSecond;
    activity.cycles += seconds * activity.busy * static_cast<long double>(activity.hz);
    activity.reference += seconds * activity.busy * static_cast<long double>(tscFrequency_);
    activity.at = nanoseconds_;
    return activity;
}

void SimulatedMachine::SetProcessorActivity(uint32_t processor, double busy, uint64_t hz) {
    // Creating the entry is what lets OpenProcessorCounter offer this processor's counters.
    Activity& activity = ActivityNow(processor);
    activity.busy = busy;
    activity.hz = hz;
}

// A whole-processor counter of the scripted machine.
class SimulatedMachine::ProcessorCounter final : public CycleCounter {
public:
    ProcessorCounter(SimulatedMachine& machine, uint32_t processor, ProcessorEvent event)
        : machine_(machine), processor_(processor), event_(event) {}

    bool Read(uint64_t& value) override {
        const bool cycles = event_ == ProcessorEvent::Cycles;
        machine_.Record(std::string(cycles ? "read processor cycles on " : "read processor reference on ") +
                        std::to_string(processor_));
        // Each read brings the integrals up to the current virtual time, so the values grow only
        // as virtual time advances.
        const Activity& activity = machine_.ActivityNow(processor_);
        value = static_cast<uint64_t>(cycles ? activity.cycles : activity.reference);
        return true;
    }

private:
    SimulatedMachine& machine_;
    const uint32_t processor_;
    const ProcessorEvent event_;
};

std::unique_ptr<CycleCounter> SimulatedMachine::OpenProcessorCounter(uint32_t processor, ProcessorEvent event,
                                                                     std::string& why) {
    Record(std::string(event == ProcessorEvent::Cycles ? "open processor cycles on " : "open processor reference on ") +
           std::to_string(processor));
    // A scripted refusal applies to every processor, even those with activity. Without one, only
    // processors given activity are offered.
    if (!processorRefusal_.empty() || !activity_.contains(processor)) {
        why = processorRefusal_.empty()
                  ? "the simulated machine offers no counters of processor " + std::to_string(processor)
                  : processorRefusal_;
        return nullptr;
    }
    return std::make_unique<ProcessorCounter>(*this, processor, event);
}

int64_t SimulatedMachine::WallClockMilliseconds() {
    Record("wall clock");
    if (realClocks_) return real_->WallClockMilliseconds();
    // The wall clock moves with virtual time: SetWallClock followed by Sleep(1000) reads 1000 ms
    // past the base.
    return wallBase_ + static_cast<int64_t>(nanoseconds_ / kNanosecondsPerMillisecond);
}

std::optional<uint64_t> SimulatedMachine::ReadXcr0() {
    // Answers nullopt until SetXcr0 sets a value.
    if (logging_) Record("xgetbv");
    return xcr0_;
}

// The mask and online set stay as the constructor made them, every processor of the dump; only
// affinity writes and real clocks are switched on.
std::shared_ptr<SimulatedMachine> MachineFromDump(std::vector<LeafTable> processors) {
    auto machine = std::make_shared<SimulatedMachine>(std::move(processors));
    machine->SetCanSetAffinity(true);
    machine->UseRealClocks();
    return machine;
}

}  // namespace kv
