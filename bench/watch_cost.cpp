// What watching the machine costs its processors, without the chain (which costs what it
// says: its milliseconds on each processor at every sample):
//   1. this machine at one-second intervals for --seconds seconds (10): the processor time
//      the process used, as a share of one processor, and the time of one sample;
//   2. a scripted machine of --processors processors (768) whose kernel gives every clock
//      and a sensor a core: the sampler's own work on its files, a sample;
//   3. one read of a small sysfs file on this machine, the system call's part of each
//      file the sampler reads on a large machine (one a processor, one a sensor).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvCpu40/machine/LiveSampler.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace {

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void ThisMachine(int seconds) {
    kv::LiveOptions options;
    options.chain = false;
    const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    kv::LiveSampler sampler(options);
    std::vector<double> samples;
    for (int i = 0; i < seconds; ++i) {
        kv::CurrentPlatform().Sleep(1000);
        const double before = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        const kv::LiveSample sample = sampler.Sample();
        samples.push_back(Seconds(CLOCK_PROCESS_CPUTIME_ID) - before);
        if (sample.processors.empty()) std::fprintf(stderr, "no processors sampled\n");
    }
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0, cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    std::printf("this machine (%zu processors, clocks: %s), %d samples a second apart:\n", sampler.Processors().size(),
                kv::LiveMethodName(sampler.Method()), seconds);
    std::printf("  processor time %.3f ms over %.2f s: %.4f %% of one processor (start included)\n", cpu * 1e3, wall,
                100 * cpu / wall);
    std::printf("  one sample: %.1f us of processor time (median)\n", Median(samples) * 1e6);
}

void Scripted(uint32_t processors) {
    auto machine = std::make_shared<kv::SimulatedMachine>(std::vector<kv::LeafTable>(processors));
    machine->SetLogging(false);
    machine->RefuseProcessorCounters("no perf");
    machine->SetKernelFile("/proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu aperfmperf\n");
    std::string stat = "cpu  1 2 3 4 5 6 7 8 9 10\n";
    for (uint32_t cpu = 0; cpu < processors; ++cpu) {
        stat += "cpu" + std::to_string(cpu) + " 1234567 89 234567 98765432 1234 0 5678 0 0 0\n";
        machine->SetKernelFile("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_cur_freq",
                               "3469000");
    }
    stat += "intr 123456789 0 0 0\nctxt 123456789\nbtime 1765000000\nprocesses 123456\n";
    machine->SetKernelFile("/proc/stat", stat);
    for (uint32_t core = 0; core < processors / 2; ++core) {
        const std::string folder = "/sys/class/hwmon/hwmon" + std::to_string(core / 48);
        machine->SetKernelFile(folder + "/name", "coretemp");
        machine->SetKernelFile(folder + "/temp" + std::to_string(core % 48 + 2) + "_input", "51000");
        machine->SetKernelFile(folder + "/temp" + std::to_string(core % 48 + 2) + "_label",
                               "Core " + std::to_string(core % 48));
    }
    kv::ScopedPlatform scoped(machine);
    kv::LiveSampler sampler;
    std::vector<double> samples;
    for (int i = 0; i < 50; ++i) {
        machine->Sleep(1000);
        const double before = Seconds(CLOCK_THREAD_CPUTIME_ID);
        sampler.Sample();
        samples.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - before);
    }
    std::printf("scripted machine of %u processors, %u sensors (clocks: %s):\n", processors, processors / 2,
                kv::LiveMethodName(sampler.Method()));
    std::printf("  the sampler's own work: %.1f us a sample (median of 50), %.4f %% of one processor a second\n",
                Median(samples) * 1e6, Median(samples) * 100);
}

void SysfsRead() {
    const char* path = "/sys/devices/system/cpu/cpu0/topology/core_id";
    std::vector<double> reads;
    for (int i = 0; i < 2000; ++i) {
        const double before = Seconds(CLOCK_THREAD_CPUTIME_ID);
        if (!kv::CurrentPlatform().ReadKernelFile(path)) {
            std::printf("%s cannot be read\n", path);
            return;
        }
        reads.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - before);
    }
    std::printf("one read of %s: %.2f us (median of 2000)\n", path, Median(reads) * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    uint32_t processors = 768;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--processors") == 0)
            processors = static_cast<uint32_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    ThisMachine(seconds);
    Scripted(processors);
    SysfsRead();
    return 0;
}
