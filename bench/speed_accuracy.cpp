// How close the library's 200 ms clock measurement comes to the time-stamp counter's own
// frequency. The reference is measured here, independently of the library: time-stamp
// cycles over several seconds of CLOCK_MONOTONIC_RAW, each end read between two clock
// reads with the narrowest bracket of many tries. Then the library measures the raw speed
// a number of times, and each raw speed is compared with the reference cut to whole MHz.
//
//   speed_accuracy [runs=30] [reference seconds=5]
//
// The library hands out whole MHz only. To show the measurement's own error below 1 MHz, the
// same steps are then run as many times again here, through the same platform calls on
// the same kind of time-critical worker, and their unrounded results are compared too.
//
// Exit status 0 when all but at most one run lie within 1 MHz of the truncated reference.
#include <time.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/Platform.h"

namespace {

struct Sample {
    uint64_t Tsc;
    long double Nanoseconds;  // middle of the clock bracket
    int64_t Bracket;          // width of the bracket in ns
};

int64_t RawNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Sample Take() {
    Sample best{0, 0, INT64_MAX};
    for (int i = 0; i < 1000; ++i) {
        const int64_t before = RawNow();
        const uint64_t tsc = __rdtsc();
        const int64_t after = RawNow();
        if (after - before < best.Bracket) best = {tsc, (before + after) / 2.0L, after - before};
    }
    return best;
}

struct Reference {
    long double Mhz;
    int64_t Bracket;  // wider of the two ends, ns
    double Seconds;
};

Reference MeasureReference(double seconds) {
    const Sample a = Take();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Sample b = Take();
    const long double elapsed = (b.Nanoseconds - a.Nanoseconds) / 1e9L;
    return {static_cast<long double>(b.Tsc - a.Tsc) / elapsed / 1e6L, std::max(a.Bracket, b.Bracket),
            static_cast<double>(elapsed)};
}

// The library's measurement step by step, without cutting the result to whole MHz.
double UnroundedMeasurement() {
    double mhz = 0;
    kv::Platform& platform = kv::CurrentPlatform();
    platform.RunTimeCritical([&] {
        const uint64_t c0 = platform.TimeStampCounter();
        const uint64_t p0 = platform.PerformanceCounter();
        const uint32_t t0 = platform.TickCount();
        platform.Sleep(200);
        while (static_cast<uint32_t>(platform.TickCount() - t0) < 5u) {
        }
        const uint64_t c1 = platform.TimeStampCounter();
        const uint64_t p1 = platform.PerformanceCounter();
        const long double seconds =
            static_cast<long double>(p1 - p0) / static_cast<long double>(platform.PerformanceFrequency());
        mhz = static_cast<double>(static_cast<long double>(static_cast<int64_t>(c1 - c0)) / seconds / 1e6L);
    });
    return mhz;
}

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const double seconds = argc > 2 ? std::max(5.0, std::atof(argv[2])) : 5.0;

    PrintLoad("at start");
    const Reference before = MeasureReference(seconds);
    std::printf("reference before: %.4Lf MHz over %.3f s (bracket %lld ns)\n", before.Mhz, before.Seconds,
                static_cast<long long>(before.Bracket));

    std::vector<long> raws;
    std::vector<double> durations;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        kv::Ref<kv::IProcessorSpeedInformation> speed = kv::kvCpu().GetProcessor(0)->GetSpeed();
        const auto end = std::chrono::steady_clock::now();
        raws.push_back(static_cast<long>(speed->GetRawSpeed()->GetValue()));
        durations.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }

    std::vector<double> unrounded;
    for (int i = 0; i < runs; ++i) unrounded.push_back(UnroundedMeasurement());

    const Reference after = MeasureReference(seconds);
    std::printf("reference after:  %.4Lf MHz over %.3f s (bracket %lld ns)\n", after.Mhz, after.Seconds,
                static_cast<long long>(after.Bracket));
    PrintLoad("at end");

    const long double reference = (before.Mhz + after.Mhz) / 2;
    const long truncated = static_cast<long>(reference);
    std::printf("reference: %.4Lf MHz, truncated %ld MHz (drift between the two %.4Lf MHz)\n", reference, truncated,
                after.Mhz - before.Mhz);

    int within = 0;
    double sum = 0, sumSquares = 0, slowest = 0;
    long lowest = raws.front(), highest = raws.front();
    std::printf("run  raw MHz  raw - truncated  build ms\n");
    for (size_t i = 0; i < raws.size(); ++i) {
        const long diff = raws[i] - truncated;
        if (std::labs(diff) <= 1) ++within;
        const double error = static_cast<double>(raws[i] - reference);
        sum += error;
        sumSquares += error * error;
        lowest = std::min(lowest, raws[i]);
        highest = std::max(highest, raws[i]);
        slowest = std::max(slowest, durations[i]);
        std::printf("%3zu  %7ld  %+15ld  %8.2f\n", i + 1, raws[i], diff, durations[i]);
    }
    const double n = static_cast<double>(raws.size());
    const double bias = sum / n;
    const double spread = raws.size() > 1 ? std::sqrt(std::max(0.0, (sumSquares - n * bias * bias) / (n - 1))) : 0;
    std::printf(
        "bias (raw - reference): %+.3f MHz (%+.1f ppm); a truncating measurement of the exact clock "
        "gives -%.3f\n",
        bias, bias / static_cast<double>(reference) * 1e6, static_cast<double>(reference - truncated));
    std::printf("spread: standard deviation %.3f MHz, raw from %ld to %ld MHz; slowest build %.2f ms\n", spread, lowest,
                highest, slowest);
    double uSum = 0, uSumSquares = 0;
    double uLowest = unrounded.front(), uHighest = unrounded.front();
    for (double mhz : unrounded) {
        const double error = static_cast<double>(mhz - reference);
        uSum += error;
        uSumSquares += error * error;
        uLowest = std::min(uLowest, mhz);
        uHighest = std::max(uHighest, mhz);
    }
    const double uBias = uSum / n;
    const double uSpread =
        unrounded.size() > 1 ? std::sqrt(std::max(0.0, (uSumSquares - n * uBias * uBias) / (n - 1))) : 0;
    const double ppm = 1e6 / static_cast<double>(reference);
    std::printf(
        "unrounded, same steps: bias %+.4f MHz (%+.2f ppm), standard deviation %.4f MHz (%.2f ppm), "
        "from %.4f to %.4f MHz\n",
        uBias, uBias * ppm, uSpread, uSpread * ppm, uLowest, uHighest);

    const bool met = within >= runs - runs / 30;
    std::printf("within 1 MHz of the truncated reference: %d of %d runs: goal %s\n", within, runs,
                met ? "met" : "missed");
    return met ? 0 : 1;
}
