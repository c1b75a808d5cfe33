/*
 * Samples live per-processor clocks, busy shares, temperatures and package power, with all state
 * held in a private State. The constructor picks the processors and chooses a clock method for
 * each: Perf counters, a kernel cpufreq file, or a timed addition chain. It also finds hwmon
 * temperature inputs and RAPL package energy zones, then takes baseline readings. Each Sample()
 * runs the chains, measures the interval from the performance counter, and computes deltas against
 * the stored last values, which it updates so the next call measures from this one. Method, Cost
 * and Why report the choices made at construction.
 */
#include "kvCpu40/machine/LiveSampler.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <string_view>

#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/ProcessScope.h"

namespace kv {

// None, and any value not listed, falls through to "none".
const char* LiveMethodName(LiveMethod method) {
    switch (method) {
        case LiveMethod::Perf: return "perf";
        case LiveMethod::Kernel: return "kernel";
        case LiveMethod::Chain: return "chain";
        case LiveMethod::None: break;
    }
    return "none";
}

namespace {

constexpr char kStat[] = "/proc/stat";
constexpr char kHwmon[] = "/sys/class/hwmon";
constexpr char kPowercap[] = "/sys/class/powercap";
// The hwmon drivers of processors' own sensors.
constexpr std::string_view kProcessorSensors[] = {"k10temp", "coretemp"};

std::string CpuFolder(uint32_t processor) { return "/sys/devices/system/cpu/cpu" + std::to_string(processor); }

// The unsigned decimal number text starts with; nullopt where it does not.
std::optional<uint64_t> Number(std::string_view text) {
    // Reads the leading digits, so "123abc" gives 123. Leading whitespace, no digits or overflow
    // give nullopt.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// Signed, because hwmon temperatures in millidegrees can be negative.
std::optional<int64_t> SignedNumber(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// A processor's times from /proc/stat, in the kernel's ticks.
struct Times {
    // busy sums every field except idle and iowait; total sums all of the fields read.
    uint64_t busy = 0;
    uint64_t total = 0;
};

// The "cpuN" lines of /proc/stat: user nice system idle iowait irq softirq steal (guest
// time is counted in user time already). Idle and iowait are the idle part.
std::map<uint32_t, Times> ParseStat(std::string_view stat) {
    std::map<uint32_t, Times> times;
    while (!stat.empty()) {
        const size_t end = std::min(stat.find('\n'), stat.size());
        std::string_view line = stat.substr(0, end);
        stat.remove_prefix(std::min(end + 1, stat.size()));
        // Skips the aggregate "cpu " line, because its fourth character is not a digit, and every
        // non-cpu line.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        line.remove_prefix(3);
        const size_t blank = line.find(' ');
        const std::optional<uint64_t> cpu = Number(line.substr(0, blank));
        // npos means the line has no fields after the processor number.
        if (!cpu || blank == std::string_view::npos || *cpu > UINT32_MAX) continue;
        line.remove_prefix(blank);
        Times entry;
        // At most eight fields, so guest and guest_nice are left out. "cpu3 100 0 50 800 20 0 5 0"
        // gives total 975 and busy 155.
        for (int field = 0; field < 8; ++field) {
            const size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const std::optional<uint64_t> value = Number(line);
            if (!value) break;
            // The last field has no trailing space; min then empties the line.
            line.remove_prefix(std::min(line.find(' '), line.size()));
            entry.total += *value;
            if (field != 3 && field != 4) entry.busy += *value;
        }
        times[static_cast<uint32_t>(*cpu)] = entry;
    }
    return times;
}

// Whether the kernel samples APERF and MPERF (its "aperfmperf" flag in /proc/cpuinfo):
// then scaling_cur_freq is the clock they give over the last tick.
bool KernelSamplesAperf(Platform& platform) {
    const std::optional<std::string> cpuinfo = platform.ReadKernelFile("/proc/cpuinfo");
    if (!cpuinfo) return false;
    // Takes the first flags line that follows a newline. A missing end newline makes substr run to
    // the end of the text.
    const size_t flags = cpuinfo->find("\nflags");
    if (flags == std::string::npos) return false;
    const size_t end = cpuinfo->find('\n', flags + 1);
    const std::string_view line = std::string_view(*cpuinfo).substr(flags, end - flags);
    // Matches the flag as a whole word in the middle of the line or at its end.
    return (line.find(" aperfmperf ") != std::string_view::npos || line.ends_with(" aperfmperf"));
}

struct Watched {
    uint32_t cpu = 0;
    LiveMethod method = LiveMethod::None;
    // Both counters are set only while the method is Perf.
    std::unique_ptr<CycleCounter> cycles, reference;  // Perf
    uint64_t lastCycles = 0, lastReference = 0;
    // False when the last read of either counter failed, which makes the next interval give no
    // clock.
    bool countsValid = false;
    std::string frequencyFile;  // Kernel: kHz
    Times lastTimes;
    bool timesValid = false;
};

struct Sensor {
    std::string sensor, label, path;
};

struct EnergyZone {
    std::string path;
    // 0 where max_energy_range_uj could not be read, so no wrap is then counted.
    uint64_t range = 0;  // the counter wraps past it
    // nullopt until a reading succeeds, and again after a reading fails.
    std::optional<uint64_t> last;
};

}  // namespace

struct LiveSampler::State {
    std::shared_ptr<Platform> platform;
    LiveOptions options;
    std::vector<uint32_t> processors;
    std::vector<Watched> watched;
    std::vector<Sensor> sensors;
    std::vector<EnergyZone> zones;
    std::string why;
    // The performance counter and TSC at the last sample; frequency is the performance counter's
    // ticks per second.
    uint64_t lastCounter = 0, lastStamp = 0;
    double frequency = 0;

    void ChooseMethods();
    void FindSensors();
    void FindEnergyZones();
    void ReadTimes(bool keep, LiveSample* sample);
    std::optional<double> PackageWatts(double seconds);
    void RunChains(LiveSample& sample);
};

void LiveSampler::State::ChooseMethods() {
    Platform& p = *platform;
    std::vector<std::string> reasons;
    // Counting a whole processor is allowed for all or for none: the first refusal is
    // everyone's.
    bool perfRefused = false;
    const bool kernelAperf = KernelSamplesAperf(p);
    bool kernelRefused = false;
    std::string chainRefusal;
    bool chainChecked = false;
    for (Watched& w : watched) {
        // Once one processor's counters fail to open, no later processor tries Perf, and only that
        // first failure's reason is kept.
        if (!perfRefused) {
            std::string why;
            w.cycles = p.OpenProcessorCounter(w.cpu, ProcessorEvent::Cycles, why);
            if (w.cycles) w.reference = p.OpenProcessorCounter(w.cpu, ProcessorEvent::Reference, why);
            if (w.cycles && w.reference) {
                w.method = LiveMethod::Perf;
                continue;
            }
            // Drops a cycles counter whose reference partner failed to open.
            w.cycles.reset();
            perfRefused = true;
            reasons.push_back(why);
        }
        const std::string folder = CpuFolder(w.cpu) + "/cpufreq/";
        for (const char* file : {"cpuinfo_avg_freq", "scaling_cur_freq"}) {
            // cpuinfo_avg_freq is tried first. scaling_cur_freq counts only where the kernel
            // samples APERF and MPERF.
            if (std::string_view(file) == "scaling_cur_freq" && !kernelAperf) continue;
            // A file counts as usable when it can be read now.
            if (p.ReadKernelFile(folder + file)) {
                w.method = LiveMethod::Kernel;
                w.frequencyFile = folder + file;
                break;
            }
        }
        if (w.method == LiveMethod::Kernel) continue;
        if (!kernelRefused) {
            kernelRefused = true;
            // With aperfmperf present, this processor simply lacks the files; without it,
            // scaling_cur_freq was skipped on purpose.
            reasons.push_back(kernelAperf ? "the kernel gives no clock of processor " + std::to_string(w.cpu)
                                          : "the kernel's cpufreq figures are not counted from APERF and MPERF here");
        }
        if (!options.chain) continue;
        // The chain check runs once, on the processor this thread is captured on, and its verdict
        // applies to every processor.
        if (!chainChecked) {
            chainChecked = true;
            try {
                chainRefusal = ChainRefusal(Identify(CaptureProcessor(p)));
            } catch (const std::exception& error) {
                // A capture or identification failure counts as a refusal, with the exception's
                // message as its reason.
                chainRefusal = error.what();
            }
            if (!chainRefusal.empty()) reasons.push_back(chainRefusal);
        }
        // Otherwise the method stays None.
        if (chainRefusal.empty()) w.method = LiveMethod::Chain;
    }
    // Reasons are joined with "; " in the order they arose.
    for (const std::string& reason : reasons) why += (why.empty() ? "" : "; ") + reason;
}

void LiveSampler::State::FindSensors() {
    Platform& p = *platform;
    // Grouping by driver lets each driver's devices be numbered separately; the map orders the
    // drivers by name.
    std::map<std::string, std::vector<std::string>> devices;  // driver: its hwmon folders
    for (const std::string& device : p.ListKernelFolder(kHwmon)) {
        const std::string folder = std::string(kHwmon) + "/" + device;
        const std::optional<std::string> name = p.ReadKernelFile(folder + "/name");
        if (!name ||
            std::find(std::begin(kProcessorSensors), std::end(kProcessorSensors), *name) == std::end(kProcessorSensors))
            continue;
        devices[*name].push_back(folder);
    }
    for (const auto& [name, folders] : devices) {
        for (size_t i = 0; i < folders.size(); ++i) {
            // A suffix is added only when a driver has more than one device: "coretemp 1",
            // "coretemp 2".
            const std::string sensor = folders.size() > 1 ? name + " " + std::to_string(i + 1) : name;
            for (const std::string& file : p.ListKernelFolder(folders[i])) {
                if (!file.starts_with("temp") || !file.ends_with("_input")) continue;
                // Removes "_input", six characters: "temp1_input" becomes "temp1".
                const std::string stem = file.substr(0, file.size() - 6);  // "temp1"
                const std::optional<std::string> label = p.ReadKernelFile(folders[i] + "/" + stem + "_label");
                sensors.push_back({sensor, label ? *label : stem, folders[i] + "/" + file});
            }
        }
    }
}

void LiveSampler::State::FindEnergyZones() {
    Platform& p = *platform;
    // The packages are the top zones of the RAPL control type: "intel-rapl:0" (AMD's
    // processors use it too); their sub-zones ("intel-rapl:0:0") are parts of them.
    for (const std::string& zone : p.ListKernelFolder(kPowercap)) {
        // "intel-rapl:" is eleven characters. Any further colon marks a sub-zone, so
        // "intel-rapl:0" is kept and "intel-rapl:0:0" is skipped.
        if (!zone.starts_with("intel-rapl:") || zone.find(':', 11) != std::string::npos) continue;
        const std::string folder = std::string(kPowercap) + "/" + zone;
        const std::optional<std::string> name = p.ReadKernelFile(folder + "/name");
        if (!name || !name->starts_with("package")) continue;
        const std::optional<std::string> range = p.ReadKernelFile(folder + "/max_energy_range_uj");
        zones.push_back({folder + "/energy_uj", range ? Number(*range).value_or(0) : 0, std::nullopt});
    }
}

// keep stores this reading as the new baseline. A non-null sample gets busyPercent at index i,
// since sample.processors follows the order of watched.
void LiveSampler::State::ReadTimes(bool keep, LiveSample* sample) {
    const std::optional<std::string> stat = platform->ReadKernelFile(kStat);
    const std::map<uint32_t, Times> times = stat ? ParseStat(*stat) : std::map<uint32_t, Times>{};
    for (size_t i = 0; i < watched.size(); ++i) {
        Watched& w = watched[i];
        const auto now = times.find(w.cpu);
        // A processor missing from /proc/stat loses its baseline, so its first interval back gives
        // no busy figure.
        if (now == times.end()) {
            w.timesValid = false;
            continue;
        }
        // Total must grow and busy must not shrink. For example, from total 1000 and busy 200 to
        // 1400 and 300 gives 25%.
        if (sample && w.timesValid && now->second.total > w.lastTimes.total && now->second.busy >= w.lastTimes.busy)
            sample->processors[i].busyPercent = 100.0 * static_cast<double>(now->second.busy - w.lastTimes.busy) /
                                                static_cast<double>(now->second.total - w.lastTimes.total);
        if (keep) {
            w.lastTimes = now->second;
            w.timesValid = true;
        }
    }
}

std::optional<double> LiveSampler::State::PackageWatts(double seconds) {
    if (zones.empty()) return std::nullopt;
    double joules = 0;
    bool complete = true;
    for (EnergyZone& zone : zones) {
        const std::optional<std::string> text = platform->ReadKernelFile(zone.path);
        const std::optional<uint64_t> energy = text ? Number(*text) : std::nullopt;
        // Any zone that is unreadable or has no earlier reading makes the whole result nullopt,
        // yet its last value is still updated.
        if (!energy || !zone.last) {
            complete = false;
        } else {
            // When the counter went down it has wrapped. With range 262,143,328,850, last
            // 262,143,000,000 and now 1,000, used is 329,850 µJ. Without a usable range, used is
            // 0.
            const uint64_t used = *energy >= *zone.last     ? *energy - *zone.last
                                  : zone.range > *zone.last ? zone.range - *zone.last + *energy
                                                            : 0;
            joules += static_cast<double>(used) / 1e6;
        }
        zone.last = energy;
    }
    // Called with 0 seconds, it only records the baselines.
    if (!complete || seconds <= 0) return std::nullopt;
    return joules / seconds;
}

void LiveSampler::State::RunChains(LiveSample& sample) {
    std::vector<uint32_t> chained;
    for (const Watched& w : watched)
        if (w.method == LiveMethod::Chain) chained.push_back(w.cpu);
    if (chained.empty()) return;
    // Indexed by position in chained, so each bound thread writes its own entry.
    std::vector<uint32_t> mhz(chained.size());  // each thread writes its own entry
    const auto slot = [&](uint32_t cpu) { return std::find(chained.begin(), chained.end(), cpu) - chained.begin(); };
    try {
        // If RunBound returns false or throws, no chained processor gets a clock this sample.
        if (!platform->RunBound(chained, [&](uint32_t cpu) { mhz[slot(cpu)] = TimeAdditionChains(options.chainMs); }))
            return;
    } catch (const std::exception&) {
        return;
    }
    // A chain result of 0 leaves the clock nullopt.
    for (LiveProcessor& processor : sample.processors)
        if (processor.method == LiveMethod::Chain && mhz[slot(processor.cpu)] > 0)
            processor.effectiveMHz = mhz[slot(processor.cpu)];
}

LiveSampler::LiveSampler(const LiveOptions& options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.platform = InstalledPlatform();
    s.options = options;
    Platform& p = *s.platform;
    s.processors = options.processors;
    // With no processors requested, it takes those the process scope allows.
    if (s.processors.empty()) {
        // Online, in the thread's affinity and in the cgroup's cpuset.
        const AffinityMask allowed = ReadProcessScope(p).allowed;
        for (uint32_t cpu = 0; cpu < allowed.Width(); ++cpu)
            if (allowed.Test(cpu)) s.processors.push_back(cpu);
    }
    // If the scope allows none, it falls back to every processor the platform counts.
    if (s.processors.empty())
        for (uint32_t cpu = 0, count = p.ProcessorCount(); cpu < count; ++cpu) s.processors.push_back(cpu);
    for (const uint32_t cpu : s.processors) {
        Watched& w = s.watched.emplace_back();
        w.cpu = cpu;
    }
    s.frequency = static_cast<double>(p.PerformanceFrequency());
    // Must follow filling watched, because the methods are chosen per entry.
    s.ChooseMethods();
    s.FindSensors();
    s.FindEnergyZones();

    // The first readings, which the first sample counts from.
    s.ReadTimes(true, nullptr);
    for (Watched& w : s.watched)
        if (w.method == LiveMethod::Perf)
            w.countsValid = w.cycles->Read(w.lastCycles) && w.reference->Read(w.lastReference);
    // Primes each zone's last reading. The nullopt result is discarded.
    s.PackageWatts(0);
    s.lastCounter = p.PerformanceCounter();
    s.lastStamp = p.TimeStampCounter();
}

LiveSampler::~LiveSampler() = default;

LiveSample LiveSampler::Sample() {
    State& s = *state_;
    Platform& p = *s.platform;
    LiveSample sample;
    sample.processors.reserve(s.watched.size());
    for (const Watched& w : s.watched) {
        LiveProcessor& processor = sample.processors.emplace_back();
        processor.cpu = w.cpu;
        processor.method = w.method;
    }

    // The chains run first, outside the interval's counts, and their time is not the
    // interval's: the busy figures below are those of the interval before them.
    s.RunChains(sample);

    const uint64_t counter = p.PerformanceCounter();
    const uint64_t stamp = p.TimeStampCounter();
    sample.timeMs = p.WallClockMilliseconds();
    // Ticks over ticks per second. For example, 10,000,000 ticks at 10 MHz is 1 s.
    sample.seconds = s.frequency > 0 ? static_cast<double>(counter - s.lastCounter) / s.frequency : 0;
    // The TSC's ticks per second over the same interval; it serves as the reference rate in the
    // Perf formula below.
    const double stampHz = sample.seconds > 0 ? static_cast<double>(stamp - s.lastStamp) / sample.seconds : 0;
    s.lastCounter = counter;
    s.lastStamp = stamp;

    s.ReadTimes(true, &sample);
    for (size_t i = 0; i < s.watched.size(); ++i) {
        Watched& w = s.watched[i];
        LiveProcessor& out = sample.processors[i];
        if (w.method == LiveMethod::Perf) {
            uint64_t cycles = 0, reference = 0;
            const bool read = w.cycles->Read(cycles) && w.reference->Read(reference);
            // The clock is the TSC rate times cycles over reference cycles: 3000 MHz × 4.2e9 / 3e9
            // = 4200 MHz. Reference must grow, so an idle processor gives nullopt.
            if (read && w.countsValid && reference > w.lastReference && cycles >= w.lastCycles && stampHz > 0)
                out.effectiveMHz = stampHz / 1e6 * static_cast<double>(cycles - w.lastCycles) /
                                   static_cast<double>(reference - w.lastReference);
            // The baseline is updated even after a failed read; countsValid then makes the next
            // interval give nothing.
            w.countsValid = read;
            w.lastCycles = cycles;
            w.lastReference = reference;
        } else if (w.method == LiveMethod::Kernel) {
            const std::optional<std::string> khz = p.ReadKernelFile(w.frequencyFile);
            // The file holds kHz, so 2,400,000 gives 2400 MHz. A value of 0 counts as no reading.
            if (const std::optional<uint64_t> value = khz ? Number(*khz) : std::nullopt; value && *value > 0)
                out.effectiveMHz = static_cast<double>(*value) / 1000;
        }
    }

    for (const Sensor& sensor : s.sensors) {
        const std::optional<std::string> text = p.ReadKernelFile(sensor.path);
        // Millidegrees, so 45500 gives 45.5 °C. Unreadable sensors are left out of this sample.
        if (const std::optional<int64_t> milli = text ? SignedNumber(*text) : std::nullopt)
            sample.temperatures.push_back({sensor.sensor, sensor.label, static_cast<double>(*milli) / 1000});
    }
    sample.packageWatts = s.PackageWatts(sample.seconds);
    return sample;
}

const std::vector<uint32_t>& LiveSampler::Processors() const { return state_->processors; }

// Counts the processors per method. The map visits methods in enum order and a strict > keeps the
// first, so an earlier method wins a tie; with nothing watched, the result is None.
LiveMethod LiveSampler::Method() const {
    std::map<LiveMethod, size_t> counts;
    for (const Watched& w : state_->watched) ++counts[w.method];
    LiveMethod most = LiveMethod::None;
    size_t best = 0;
    for (const auto& [method, count] : counts)
        if (count > best) {
            most = method;
            best = count;
        }
    return most;
}

std::string LiveSampler::Cost() const {
    const auto chained = std::count_if(state_->watched.begin(), state_->watched.end(),
                                       [](const Watched& w) { return w.method == LiveMethod::Chain; });
    if (chained == 0) return {};
    // For example: "a chain of additions runs 5 ms on each of the 4 processors at every sample".
    return "a chain of additions runs " + std::to_string(state_->options.chainMs) + " ms on " +
           (chained == 1 ? std::string("the processor") : "each of the " + std::to_string(chained) + " processors") +
           " at every sample";
}

const std::string& LiveSampler::Why() const { return state_->why; }

}  // namespace kv
