#include "kvCpu40/platform/LinuxPlatform.h"

#include <cpuid.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvCpu40/Strings.h"
#include "kvCpu40/cpuid/FlagTable.h"

namespace kv {

namespace {

using SetAffinityFunction = int (*)(pid_t, size_t, const cpu_set_t*);

// The decimal number a small file of the kernel holds, empty where it cannot be read.
std::optional<uint32_t> ReadNumber(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char text[32];
    const ssize_t length = read(file, text, sizeof text);
    close(file);
    if (length <= 0) return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end == text) return std::nullopt;
    return value;
}

// A CPU set of a given number of processors, freed on leaving scope.
class CpuSet {
public:
    explicit CpuSet(size_t processors) : set_(CPU_ALLOC(processors)), bytes_(CPU_ALLOC_SIZE(processors)) {
        if (set_) CPU_ZERO_S(bytes_, set_);
    }
    ~CpuSet() {
        if (set_) CPU_FREE(set_);
    }
    CpuSet(const CpuSet&) = delete;
    CpuSet& operator=(const CpuSet&) = delete;

    cpu_set_t* Get() const { return set_; }
    size_t Bytes() const { return bytes_; }

private:
    cpu_set_t* set_;
    size_t bytes_;
};

// The largest set tried while the kernel answers EINVAL (a set too small for its mask).
constexpr size_t kMaxCpuSetProcessors = size_t{1} << 22;

// The tick and performance counters. CLOCK_MONOTONIC_RAW, because NTP slews
// CLOCK_MONOTONIC by up to 500 ppm (chrony even more) while it corrects an offset, which is
// more than 1 MHz of a 200 ms clock measurement at 2.6 GHz.
uint64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Raises the calling thread to the highest priority the process may take: the top
// real-time FIFO priority where allowed, otherwise the lowest nice value RLIMIT_NICE and
// the process's capabilities permit.
void RaiseCallingThread() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;

    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) current = 19;
    for (int nice = -20; nice < current; ++nice)
        if (setpriority(PRIO_PROCESS, thread, nice) == 0) return;
}

// A whole small file of sysfs or procfs, without its closing new line; empty when unreadable.
std::string ReadSmallFile(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    char text[4096];
    const ssize_t length = read(file, text, sizeof text);
    close(file);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return {};
    std::string content(text, static_cast<size_t>(length));
    while (!content.empty() && (content.back() == '\n' || content.back() == ' ')) content.pop_back();
    return content;
}

// Whether processor is in a range list of the kind sysfs gives ("0-3,8").
bool ListHolds(std::string_view list, uint32_t processor) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view range = list.substr(0, comma);
        const size_t dash = range.find('-');
        const unsigned long first = std::stoul(std::string(range.substr(0, dash)));
        const unsigned long last =
            dash == std::string_view::npos ? first : std::stoul(std::string(range.substr(dash + 1)));
        if (processor >= first && processor <= last) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The performance-monitoring unit that counts processor's cycles, as perf_event_open's
// extended type: on a hybrid processor each core design has a unit of its own (cpu_core,
// cpu_atom), and a plain hardware event counts on one of them only. 0 on other machines.
uint64_t HybridUnitOf(uint32_t processor) {
    for (const char* unit : {"cpu_core", "cpu_atom"}) {
        const std::string folder = std::string("/sys/bus/event_source/devices/") + unit;
        const std::string cpus = ReadSmallFile(folder + "/cpus");
        const std::string type = ReadSmallFile(folder + "/type");
        if (cpus.empty() || type.empty()) continue;
        try {
            if (ListHolds(cpus, processor)) return std::stoull(type);
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

// A counter of the kernel's perf events (the calling thread's core cycles in user mode, or a
// whole processor's counts), with the times it was enabled and counting, so that a counter shared out among more events
// than the unit holds is refused rather than scaled.
class ThreadCycles final : public CycleCounter {
public:
    explicit ThreadCycles(int descriptor) : descriptor_(descriptor) {}
    ~ThreadCycles() override { close(descriptor_); }
    ThreadCycles(const ThreadCycles&) = delete;
    ThreadCycles& operator=(const ThreadCycles&) = delete;

    bool Read(uint64_t& cycles) override {
        uint64_t values[3] = {};  // the count, the time enabled, the time running
        if (read(descriptor_, values, sizeof values) != static_cast<ssize_t>(sizeof values)) return false;
        if (values[2] != values[1]) return false;  // shared out: it missed part of the time
        cycles = values[0];
        return true;
    }

private:
    int descriptor_;
};

// The explanation of a failed perf_event_open, errno in error, for what it was to count.
std::string PerfRefusal(const std::string& what, int error) {
    std::string why = "perf_event_open of " + what + ": ";
    if (error == ENOENT || error == EOPNOTSUPP || error == ENODEV)
        why += "the kernel offers no such counter here";
    else
        why += std::strerror(error);
    if (error == EACCES || error == EPERM) {
        const std::string paranoid = ReadSmallFile("/proc/sys/kernel/perf_event_paranoid");
        if (!paranoid.empty()) why += " (kernel.perf_event_paranoid is " + paranoid + ")";
    }
    return why;
}

// The event of the kernel's msr counters that reads name ("aperf", "mperf"), as the unit's
// type and the event's number; nullopt where the unit or the event is absent.
std::optional<std::pair<uint32_t, uint64_t>> MsrEvent(const char* name) {
    const std::string folder = "/sys/bus/event_source/devices/msr/";
    const std::string type = ReadSmallFile(folder + "type");
    const std::string event = ReadSmallFile(folder + "events/" + name);  // "event=0x01"
    if (type.empty() || !event.starts_with("event=")) return std::nullopt;
    try {
        return std::make_pair(static_cast<uint32_t>(std::stoul(type)), std::stoull(event.substr(6), nullptr, 0));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Model-specific registers through the msr driver, read on the processor they belong to.
class AperfRegister final : public CycleCounter {
public:
    static constexpr off_t kAperf = 0xE8;

    explicit AperfRegister(int descriptor) : descriptor_(descriptor) {}
    ~AperfRegister() override { close(descriptor_); }
    AperfRegister(const AperfRegister&) = delete;
    AperfRegister& operator=(const AperfRegister&) = delete;

    bool Read(uint64_t& cycles) override { return pread(descriptor_, &cycles, sizeof cycles, kAperf) == sizeof cycles; }

private:
    int descriptor_;
};

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform() {
        // Every set is sized for the processors the kernel may ever bring online, so that no
        // affinity call is cut short on a machine of more than CPU_SETSIZE processors.
        if (const std::optional<std::string> possible = ReadKernelFile("/sys/devices/system/cpu/possible"))
            if (const std::optional<AffinityMask> mask = AffinityMask::FromList(*possible); mask && !mask->Empty())
                possible_ = std::max<size_t>(possible_, static_cast<size_t>(mask->Highest()) + 1);
        setSize_ = possible_;
        const std::string& library = Text(TextId::AffinityLibrary);
        const std::string& function = Text(TextId::AffinityFunction);
        if (library.empty() || function.empty()) return;
        library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_) return;
        if (void* symbol = dlsym(library_, function.c_str()))
            setAffinity_ = reinterpret_cast<SetAffinityFunction>(symbol);
    }

    ~LinuxPlatform() override {
        if (online_ >= 0) close(online_);
        for (const auto& [path, file] : keptFiles_) close(file);
        if (library_) dlclose(library_);
    }

    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    TCpuidRegisters ExecuteCpuid(uint32_t leaf, uint32_t subLeaf) override {
        TCpuidRegisters r;
        __cpuid_count(leaf, subLeaf, r.Eax, r.Ebx, r.Ecx, r.Edx);
        return r;
    }

    AffinityMask ReadAffinity() override {
        size_t processors = setSize_.load(std::memory_order_relaxed);
        for (;;) {
            CpuSet set(processors);
            if (!set.Get()) return {};
            if (sched_getaffinity(0, set.Bytes(), set.Get()) == 0) {
                setSize_.store(processors, std::memory_order_relaxed);
                // CPU_ALLOC_SIZE rounds up to whole words; every bit of them is readable.
                // The set is walked a word at a time: it is read at every binding and is
                // mostly zeros.
                AffinityMask mask;
                constexpr size_t kBitsPerWord = 8 * sizeof(__cpu_mask);
                const size_t words = set.Bytes() / sizeof(__cpu_mask);
                for (size_t word = 0; word < words; ++word)
                    for (__cpu_mask bits = set.Get()->__bits[word]; bits != 0; bits &= bits - 1)
                        mask.Set(static_cast<uint32_t>(word * kBitsPerWord + std::countr_zero(bits)));
                return mask;
            }
            if (errno != EINVAL || processors >= kMaxCpuSetProcessors) return {};
            processors *= 2;
        }
    }

    bool CanSetAffinity() const override { return setAffinity_ != nullptr; }

    bool WriteAffinity(const AffinityMask& mask) override {
        if (!setAffinity_) return false;
        CpuSet set(std::max<size_t>(possible_, mask.Width()));
        if (!set.Get()) return false;
        for (const uint32_t cpu : mask.Members()) CPU_SET_S(cpu, set.Bytes(), set.Get());
        return setAffinity_(0, set.Bytes(), set.Get()) == 0;
    }

    bool BindsEachThread() const override { return true; }  // sched_setaffinity of thread 0: the caller

    int RunningProcessor() override { return sched_getcpu(); }

    void Yield() override { sched_yield(); }

    uint32_t ProcessorCount() override {
        std::call_once(onlineOpened_,
                       [this] { online_ = open("/sys/devices/system/cpu/online", O_RDONLY | O_CLOEXEC); });
        if (online_ >= 0) {
            // The list is a few bytes; a machine whose list fills this is very unusual, and
            // a cut list falls back below rather than being miscounted.
            char text[4096];
            const ssize_t length = pread(online_, text, sizeof text, 0);
            if (length > 0 && static_cast<size_t>(length) < sizeof text) {
                if (uint32_t count = CountProcessorList({text, static_cast<size_t>(length)}); count > 0) return count;
            }
        }
        const long count = sysconf(_SC_NPROCESSORS_ONLN);
        return count > 0 ? static_cast<uint32_t>(count) : 1;
    }

    std::vector<KernelProcessor> KernelTopology() override {
        const uint32_t count = ProcessorCount();
        std::vector<KernelProcessor> processors(count);
        for (uint32_t p = 0; p < count; ++p) {
            const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(p) + "/topology/";
            const std::optional<uint32_t> package = ReadNumber(folder + "physical_package_id");
            const std::optional<uint32_t> core = ReadNumber(folder + "core_id");
            if (!package || !core) return {};
            processors[p] = {*package, *core};
        }
        return processors;
    }

    uint32_t TickCount() override { return static_cast<uint32_t>(MonotonicNanoseconds() / 1'000'000u); }

    uint64_t PerformanceCounter() override { return MonotonicNanoseconds(); }

    uint64_t PerformanceFrequency() override { return 1'000'000'000u; }

    uint64_t TimeStampCounter() override { return __rdtsc(); }

    void Sleep(uint32_t milliseconds) override {
        timespec wanted{};
        wanted.tv_sec = static_cast<time_t>(milliseconds / 1000);
        wanted.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000L;
        timespec remaining{};
        while (nanosleep(&wanted, &remaining) == -1 && errno == EINTR) wanted = remaining;
    }

    void RunTimeCritical(const std::function<void()>& work) override {
        std::exception_ptr failure;
        std::thread worker([&] {
            RaiseCallingThread();
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
        if (failure) std::rethrow_exception(failure);
    }

    bool RunBound(const std::vector<uint32_t>& processors, const std::function<void(uint32_t)>& work) override {
        if (!setAffinity_ || processors.empty()) return false;
        std::atomic<bool> allBound{true};
        std::barrier start(static_cast<std::ptrdiff_t>(processors.size()));
        std::vector<std::exception_ptr> failures(processors.size());
        std::vector<std::thread> threads;
        threads.reserve(processors.size());
        try {
            for (size_t i = 0; i < processors.size(); ++i) {
                threads.emplace_back([&, i] {
                    const uint32_t processor = processors[i];
                    if (!Bind(processor) || sched_getcpu() != static_cast<int>(processor)) allBound = false;
                    start.arrive_and_wait();
                    if (!allBound) return;
                    try {
                        work(processor);
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                });
            }
        } catch (...) {
            // A thread could not be started: the ones that were leave without working.
            allBound = false;
            const auto released = start.arrive(static_cast<std::ptrdiff_t>(processors.size() - threads.size()));
            static_cast<void>(released);
            for (std::thread& thread : threads) thread.join();
            throw;
        }
        for (std::thread& thread : threads) thread.join();
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
        return allBound;
    }

    std::unique_ptr<CycleCounter> OpenThreadCycles(uint32_t processor, std::string& why) override {
        perf_event_attr attributes{};
        attributes.size = sizeof attributes;
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.config = PERF_COUNT_HW_CPU_CYCLES | HybridUnitOf(processor) << PERF_PMU_TYPE_SHIFT;
        attributes.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
        // User mode only: kernel.perf_event_paranoid 2, Debian's default, allows no more to
        // a user, and the measurement's work runs in user mode.
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        const long descriptor = syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
        if (descriptor < 0) {
            why = PerfRefusal("the cycles counter", errno);
            return nullptr;
        }
        return std::make_unique<ThreadCycles>(static_cast<int>(descriptor));
    }

    std::unique_ptr<CycleCounter> OpenAperf(uint32_t processor, std::string& why) override {
        const std::string path = "/dev/cpu/" + std::to_string(processor) + "/msr";
        const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            why = path + ": " + std::strerror(errno);
            return nullptr;
        }
        auto aperf = std::make_unique<AperfRegister>(descriptor);
        uint64_t cycles = 0;
        if (!aperf->Read(cycles)) {
            why = path + ": reading APERF: " + std::strerror(errno);
            return nullptr;
        }
        return aperf;
    }

    // ---- what the live watch reads ----
    // A file read a second time is kept open and read again from its start, which makes
    // the kernel write it anew: opening and closing cost twice what the read does, and a
    // watch reads a file a processor every second.
    std::optional<std::string> ReadKernelFile(const std::string& path) override {
        const bool oneValue = path.starts_with("/sys/");
        int kept = -1;
        bool keep = false;
        {
            const std::lock_guard lock(filesMutex_);
            if (const auto file = keptFiles_.find(path); file != keptFiles_.end()) {
                kept = file->second;
            } else if (keptFiles_.size() < kMaxKeptFiles) {
                keep = !readOnce_.insert(path).second;
                if (readOnce_.size() > kMaxKeptFiles) readOnce_.clear();
            }
        }
        if (kept >= 0) {
            if (std::optional<std::string> content = ReadFrom(kept, oneValue)) return content;
            // Gone (a device removed, a processor taken offline): opened anew below.
            const std::lock_guard lock(filesMutex_);
            if (keptFiles_.erase(path) > 0) close(kept);
        }
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) return std::nullopt;
        std::optional<std::string> content = ReadFrom(file, oneValue);
        if (keep && content) {
            const std::lock_guard lock(filesMutex_);
            if (keptFiles_.emplace(path, file).second) return content;
        }
        close(file);
        return content;
    }

    std::vector<std::string> ListKernelFolder(const std::string& path) override {
        std::vector<std::string> names;
        DIR* folder = opendir(path.c_str());
        if (!folder) return names;
        while (const dirent* entry = readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        closedir(folder);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<CycleCounter> OpenProcessorCounter(uint32_t processor, ProcessorEvent event,
                                                       std::string& why) override {
        // APERF and MPERF through the kernel's msr unit where it has one (it counts what the
        // processor's own registers count), else the core's cycles and reference cycles.
        const bool cycles = event == ProcessorEvent::Cycles;
        perf_event_attr attributes{};
        attributes.size = sizeof attributes;
        if (const auto msr = MsrEvent(cycles ? "aperf" : "mperf")) {
            attributes.type = msr->first;
            attributes.config = msr->second;
        } else {
            attributes.type = PERF_TYPE_HARDWARE;
            attributes.config = (cycles ? PERF_COUNT_HW_CPU_CYCLES : PERF_COUNT_HW_REF_CPU_CYCLES) |
                                HybridUnitOf(processor) << PERF_PMU_TYPE_SHIFT;
        }
        attributes.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
        const long descriptor =
            syscall(SYS_perf_event_open, &attributes, -1, static_cast<int>(processor), -1, PERF_FLAG_FD_CLOEXEC);
        if (descriptor < 0) {
            why = PerfRefusal(std::string(cycles ? "the cycles" : "the reference cycles") + " of processor " +
                                  std::to_string(processor),
                              errno);
            return nullptr;
        }
        return std::make_unique<ThreadCycles>(static_cast<int>(descriptor));
    }

    int64_t WallClockMilliseconds() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    }

    std::optional<uint64_t> ReadXcr0() override {
        // XGETBV faults unless the operating system set CR4.OSXSAVE, which leaf 1 reflects.
        if (ExecuteCpuid(0, 0).Eax < 1 || !BitIn(ExecuteCpuid(1, 0), Flag::Osxsave)) return std::nullopt;
        uint32_t low = 0;
        uint32_t high = 0;
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return uint64_t{high} << 32 | low;
    }

private:
    // The whole of an open file from its start, without its closing new line. oneValue: the
    // file is one value that the kernel writes whole for one read with room for it (a sysfs
    // attribute, a cgroup's setting), so that a shorter answer is its end; /proc's lists of
    // many records (mountinfo, cpuinfo) come a page at a time and are read until nothing comes.
    static std::optional<std::string> ReadFrom(int file, bool oneValue) {
        std::string content;
        char block[16384];
        for (;;) {
            const ssize_t length = pread(file, block, sizeof block, static_cast<off_t>(content.size()));
            if (length < 0 && errno == EINTR) continue;
            if (length < 0) return std::nullopt;
            if (length == 0) break;
            content.append(block, static_cast<size_t>(length));
            if (oneValue && static_cast<size_t>(length) < sizeof block) break;
        }
        if (content.ends_with('\n')) content.pop_back();
        return content;
    }

    // Binds the calling thread to processor alone.
    bool Bind(uint32_t processor) {
        CpuSet set(std::max<size_t>(processor + 1, possible_));
        if (!set.Get()) return false;
        CPU_SET_S(processor, set.Bytes(), set.Get());
        return setAffinity_(0, set.Bytes(), set.Get()) == 0;
    }

    void* library_ = nullptr;
    SetAffinityFunction setAffinity_ = nullptr;
    size_t possible_ = CPU_SETSIZE;  // processors a set holds: at least the kernel's possible ones
    std::atomic<size_t> setSize_{CPU_SETSIZE};
    std::once_flag onlineOpened_;
    int online_ = -1;

    static constexpr size_t kMaxKeptFiles = 16384;
    std::mutex filesMutex_;
    std::unordered_map<std::string, int> keptFiles_;  // path: its descriptor
    std::unordered_set<std::string> readOnce_;
};

}  // namespace

std::shared_ptr<Platform> MakeLinuxPlatform() { return std::make_shared<LinuxPlatform>(); }

bool ForEachProcessorRange(std::string_view list, const std::function<void(uint32_t first, uint32_t last)>& range) {
    if (list.ends_with('\n')) list.remove_suffix(1);
    if (list.empty()) return false;
    size_t i = 0;
    // A processor number: up to 9 decimal digits.
    auto number = [&](uint32_t& value) {
        const size_t start = i;
        value = 0;
        while (i < list.size() && list[i] >= '0' && list[i] <= '9') {
            if (i - start == 9) return false;
            value = value * 10 + static_cast<uint32_t>(list[i++] - '0');
        }
        return i > start;
    };
    for (;;) {
        uint32_t first = 0;
        if (!number(first)) return false;
        uint32_t last = first;
        if (i < list.size() && list[i] == '-') {
            ++i;
            if (!number(last) || last < first) return false;
        }
        range(first, last);
        if (i == list.size()) return true;
        if (list[i++] != ',') return false;
    }
}

uint32_t CountProcessorList(std::string_view list) {
    uint64_t count = 0;
    const bool valid =
        ForEachProcessorRange(list, [&count](uint32_t first, uint32_t last) { count += uint64_t{last} - first + 1; });
    return valid && count <= UINT32_MAX ? static_cast<uint32_t>(count) : 0;
}

}  // namespace kv
