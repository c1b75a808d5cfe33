// The effective clock against independent counts on this machine:
//   1. what the machine allows (the kernel's cycle counter, APERF),
//   2. the spread of the single-core and all-core figures over --runs runs (10), with the
//      multiplication chain's figure beside the chain's,
//   3. where `perf stat -e cycles` counts, the cycles perf counts over a busy second of this
//      program against its task clock, beside the single-core figure,
//   4. --agreement runs (5): the single-core figure of each processor against a plain chain
//      of additions timed on the same processor just before and just after it (its fastest
//      piece of 100,000 links), which it should match within 3 %.
// effective_clock --busy MS keeps one core busy for MS milliseconds (what perf counts).
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/cpuid/Capture.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/platform/Platform.h"

namespace {

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Bind(uint32_t processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

// A chain of register additions of its own, one cycle a link, run for about milliseconds
// in pieces of 100,000 links: the clock of the fastest piece, and of the whole interval
// (lower when another thread or the hypervisor took the processor away meanwhile).
struct Plain {
    double fastestMHz = 0;
    double wholeMHz = 0;
};

Plain PlainAdditionMHz(double milliseconds) {
    uint64_t value = 0;
    const uint64_t step = 1;
    uint64_t blocks = 0;
    Plain plain;
    const double start = Now();
    double end = start;
    while ((end - start) * 1000 < milliseconds) {
        const double pieceStart = Now();
        for (int i = 0; i < 1000; ++i) asm volatile(".rept 100\n\tadd %1, %0\n\t.endr" : "+r"(value) : "r"(step));
        end = Now();
        blocks += 1000;
        plain.fastestMHz = std::max(plain.fastestMHz, 1000 * 100 / (end - pieceStart) / 1e6);
    }
    plain.wholeMHz = static_cast<double>(blocks) * 100 / (end - start) / 1e6;
    return plain;
}

std::string ReadLine(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file) return std::string("unreadable (") + std::strerror(errno) + ")";
    char line[256] = {};
    if (!std::fgets(line, sizeof line, file)) line[0] = 0;
    std::fclose(file);
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

struct Spread {
    double min, max, median;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values.back(), values[values.size() / 2]};
}

void PrintSpread(const char* what, uint32_t processor, const std::vector<double>& values) {
    if (values.empty()) return;
    const Spread s = SpreadOf(values);
    std::printf("  processor %u %-12s min %6.0f  median %6.0f  max %6.0f MHz  spread %.2f %%\n", processor, what, s.min,
                s.median, s.max, s.median > 0 ? (s.max - s.min) / s.median * 100 : 0.0);
}

// Cycles over task-clock milliseconds of `perf stat` on this program keeping processor busy;
// 0 when perf counts no cycles here.
double PerfCycleMHz(const char* self, uint32_t processor) {
    const std::string command = "perf stat -x, -e cycles,task-clock taskset -c " + std::to_string(processor) + " " +
                                self + " --busy 1000 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    double cycles = 0, taskMs = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        const double value = std::atof(line);
        if (text.find(",cycles") != std::string::npos && text.find("not supported") == std::string::npos &&
            text.find("not counted") == std::string::npos)
            cycles = value;
        if (text.find("task-clock") != std::string::npos) taskMs = value;
    }
    pclose(pipe);
    return cycles > 0 && taskMs > 0 ? cycles / (taskMs / 1000) / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10, agreementRuns = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--busy" && i + 1 < argc) {
            PlainAdditionMHz(std::atof(argv[++i]));
            return 0;
        }
        if (option == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (option == "--agreement" && i + 1 < argc) {
            agreementRuns = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "effective_clock: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }

    kv::Platform& platform = kv::CurrentPlatform();
    const uint32_t count = platform.ProcessorCount();
    const std::vector<kv::LeafTable> captures = kv::CaptureProcessors(platform, count);
    kv::ClockRequest request;
    for (uint32_t p = 0; p < count; ++p) {
        request.targets.push_back({p, kv::Identify(captures[p])});
        request.allCores.push_back(p);
    }

    std::printf("kernel.perf_event_paranoid: %s\n", ReadLine("/proc/sys/kernel/perf_event_paranoid").c_str());
    const int msr = open("/dev/cpu/0/msr", O_RDONLY);
    std::printf("/dev/cpu/0/msr: %s\n", msr >= 0 ? "opens" : std::strerror(errno));
    if (msr >= 0) close(msr);

    std::printf("\n%d runs of every processor alone, then all together:\n", runs);
    std::vector<std::vector<double>> alone(count), all(count), multiply(count);
    for (int run = 0; run < runs; ++run) {
        for (const kv::ProcessorClock& clock : kv::MeasureEffectiveClocks(request)) {
            std::printf("  run %2d processor %u: %5u MHz alone, %5u MHz all, %s%s", run + 1, clock.processor,
                        clock.aloneMHz, clock.allMHz, kv::ClockMethodName(clock.method),
                        clock.uncertain ? " (uncertain)" : "");
            if (clock.method == kv::ClockMethod::Chain)
                std::printf(", multiplications %u MHz at %u cycles", clock.multiplyMHz, clock.multiplyLatency);
            std::printf("\n");
            if (run == 0 && !clock.why.empty()) std::printf("    not counted otherwise: %s\n", clock.why.c_str());
            alone[clock.processor].push_back(clock.aloneMHz);
            all[clock.processor].push_back(clock.allMHz);
            if (clock.multiplyMHz) multiply[clock.processor].push_back(clock.multiplyMHz);
        }
    }
    for (uint32_t p = 0; p < count; ++p) {
        PrintSpread("alone", p, alone[p]);
        PrintSpread("all", p, all[p]);
        PrintSpread("multiply", p, multiply[p]);
    }

    std::printf("\nperf stat -e cycles on a busy second, against the single-core figure:\n");
    for (uint32_t p = 0; p < count; ++p) {
        const double perf = PerfCycleMHz(argv[0], p);
        if (perf == 0) {
            std::printf("  processor %u: perf counts no cycles here\n", p);
            continue;
        }
        kv::ClockRequest one{{request.targets[p]}, {}, 200};
        const uint32_t figure = kv::MeasureEffectiveClocks(one)[0].aloneMHz;
        std::printf("  processor %u: perf %.0f MHz, effective %u MHz, %+.2f %%\n", p, perf, figure,
                    (figure / perf - 1) * 100);
    }

    std::printf("\n%d runs: the single-core figure against a plain addition chain before and after:\n", agreementRuns);
    int failures = 0;
    double worst = 0;
    for (int run = 0; run < agreementRuns; ++run) {
        for (uint32_t p = 0; p < count; ++p) {
            kv::ClockRequest one{{request.targets[p]}, {}, 200};
            Bind(p);
            const Plain before = PlainAdditionMHz(200);
            const kv::ProcessorClock clock = kv::MeasureEffectiveClocks(one)[0];
            Bind(p);
            const Plain after = PlainAdditionMHz(200);
            const double reference = (before.fastestMHz + after.fastestMHz) / 2;
            const double off = (clock.aloneMHz / reference - 1) * 100;
            worst = std::max(worst, std::fabs(off));
            const bool agrees = std::fabs(off) <= 3;
            failures += agrees ? 0 : 1;
            std::printf(
                "  run %d processor %u: before %.0f, effective %u (%s), after %.0f MHz: %+.2f %% %s"
                " (whole intervals: %.0f and %.0f MHz)\n",
                run + 1, p, before.fastestMHz, clock.aloneMHz, kv::ClockMethodName(clock.method), after.fastestMHz, off,
                agrees ? "agrees" : "DISAGREES", before.wholeMHz, after.wholeMHz);
        }
    }
    std::printf("worst difference %.2f %%; %d of %d within 3 %%\n", worst,
                agreementRuns * static_cast<int>(count) - failures, agreementRuns * static_cast<int>(count));
    return failures == 0 ? 0 : 1;
}
