#include "kvCpu40/EffectiveClock.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "kvCpu40/platform/Platform.h"

namespace kv {

const char* ClockMethodName(ClockMethod method) {
    switch (method) {
        case ClockMethod::Cycles: return "cycles";
        case ClockMethod::Aperf: return "aperf";
        case ClockMethod::Chain: return "chain";
        case ClockMethod::None: break;
    }
    return "none";
}

std::string ChainRefusal(const Identity& identity) {
    const uint32_t family = identity.signature.family;
    if (identity.maker == Maker::Intel && family == 15)
        return "a NetBurst core (family 15) adds in half cycles and in more than one, so a chain of additions does "
               "not count its cycles";
    if (identity.maker == Maker::Transmeta)
        return "a code-morphing core translates the chain of additions, so it does not count its cycles";
    if (family < 6)
        return "the latency of an addition on a family " + std::to_string(family) +
               " core is not known, so a chain of additions does not count its cycles";
    return {};
}

namespace {

constexpr char kUnbound[] = "a thread cannot be bound to processor ";

// The chain's blocks: RunChain runs whole hundreds of links.
constexpr uint64_t kBlock = 100;
// How long a sample's chain runs. A chain sample is short, so that many samples run between
// two disturbances (the scheduler's tick, another thread, the hypervisor), yet a thousand
// times longer than the clock reads around it (some 30 ns). A counter sample is longer, so
// that the counter's own reads (a system call each, partly counted for APERF) stay below a
// thousandth.
constexpr double kChainSampleSeconds = 0.00005;
constexpr double kCounterSampleSeconds = 0.001;
// At most this many samples, whatever the clocks say.
constexpr size_t kMaxSamples = 100'000;

// The reasons one after another, "; " between them.
std::string JoinReasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
    return text;
}

struct Clock {
    Platform& platform;
    double frequency;  // counts a second of the performance counter

    uint64_t Now() const { return platform.PerformanceCounter(); }
    double Seconds(uint64_t from, uint64_t to) const { return static_cast<double>(to - from) / frequency; }
};

uint64_t WholeBlocks(double links) {
    // The conversion rounds the (positive) number of blocks down.
    const double blocks = links / static_cast<double>(kBlock);
    return std::max<uint64_t>(1, static_cast<uint64_t>(std::min(blocks, 1e12))) * kBlock;
}

// The links of an addition chain that take about sampleSeconds here; 0 when the performance
// counter did not move over 16 million links.
uint64_t CalibrateLinks(const Clock& clock, double sampleSeconds) {
    uint64_t links = 1'000;
    for (int attempt = 0;; ++attempt) {
        const uint64_t start = clock.Now();
        clock.platform.RunChain(ChainKind::Add, links);
        const double seconds = clock.Seconds(start, clock.Now());
        if (seconds >= sampleSeconds / 2) return WholeBlocks(static_cast<double>(links) * sampleSeconds / seconds);
        // A processor of 100 MHz runs the last attempt in 0.16 s.
        if (attempt == 7) return seconds > 0 ? links : 0;
        links *= 4;
    }
}

// The figure of a set of samples: the fastest. A chain cannot run faster than a link a
// cycle, and a sample's cycles never outrun its time; what disturbs a sample (another
// thread, an interrupt, the hypervisor taking the processor away) only makes it slower.
double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// A value of at least 0 to the nearest whole number, halves up: std::round's answer, worked
// out here so that pulsimo-info needs no maths library (app/info/CMakeLists.txt).
double NearestWhole(double value) {
    if (!(value < 0x1p52)) return value;  // whole already at this size
    const double whole = static_cast<double>(static_cast<uint64_t>(value));
    return value - whole >= 0.5 ? whole + 1 : whole;
}

uint32_t ToMHz(double hz) {
    if (!std::isfinite(hz) || hz <= 0) return 0;
    return static_cast<uint32_t>(std::min(NearestWhole(hz / 1e6), static_cast<double>(UINT32_MAX)));
}

// One processor's figure by one method, taken on the thread bound to it.
struct Figure {
    uint32_t mhz = 0;
    bool uncertain = false;
    uint32_t multiplyMHz = 0;
    uint32_t multiplyLatency = 0;
};

// Counts counter's cycles over chains of additions for intervalMs; nullopt when the
// counter could not be read or did not count.
std::optional<Figure> CountCycles(const Clock& clock, CycleCounter& counter, uint64_t links, uint32_t intervalMs) {
    std::vector<double> rates;
    const uint64_t start = clock.Now();
    do {
        uint64_t c0 = 0, c1 = 0;
        if (!counter.Read(c0)) return std::nullopt;
        const uint64_t t0 = clock.Now();
        clock.platform.RunChain(ChainKind::Add, links);
        const uint64_t t1 = clock.Now();
        if (!counter.Read(c1)) return std::nullopt;
        const double seconds = clock.Seconds(t0, t1);
        if (seconds > 0 && c1 > c0) rates.push_back(static_cast<double>(c1 - c0) / seconds);
    } while (clock.Seconds(start, clock.Now()) * 1000 < intervalMs && rates.size() < kMaxSamples);
    const uint32_t mhz = ToMHz(Fastest(rates));
    if (mhz == 0) return std::nullopt;
    return Figure{mhz, false, 0, 0};
}

// Times chains of additions, each followed by a chain of multiplications that takes about
// as long, for intervalMs. The multiplications' latency is the whole number of cycles
// nearest to their link's time against an addition's; their clock is that latency a link.
Figure TimeChains(const Clock& clock, uint64_t links, uint32_t intervalMs) {
    // Multiplications take three cycles each on most cores: a third of the links takes as long,
    // so that both samples are as likely to be disturbed.
    const uint64_t multiplyLinks = WholeBlocks(static_cast<double>(links) / 3);
    std::vector<double> adds, multiplies;  // links a second
    const uint64_t start = clock.Now();
    do {
        const uint64_t t0 = clock.Now();
        clock.platform.RunChain(ChainKind::Add, links);
        const uint64_t t1 = clock.Now();
        clock.platform.RunChain(ChainKind::Multiply, multiplyLinks);
        const uint64_t t2 = clock.Now();
        if (t1 > t0) adds.push_back(static_cast<double>(links) / clock.Seconds(t0, t1));
        if (t2 > t1) multiplies.push_back(static_cast<double>(multiplyLinks) / clock.Seconds(t1, t2));
    } while (clock.Seconds(start, clock.Now()) * 1000 < intervalMs && adds.size() < kMaxSamples);
    Figure figure;
    const double addHz = Fastest(adds);
    const double multiplyRate = Fastest(multiplies);
    figure.mhz = ToMHz(addHz);
    if (figure.mhz == 0 || multiplyRate <= 0) {
        figure.uncertain = true;
        return figure;
    }
    const double latency = NearestWhole(addHz / multiplyRate);
    figure.multiplyLatency = static_cast<uint32_t>(std::clamp(latency, 0.0, 1000.0));
    const double multiplyHz = multiplyRate * latency;
    figure.multiplyMHz = ToMHz(multiplyHz);
    figure.uncertain = latency < 2 || latency > 5 || std::fabs(multiplyHz - addHz) > kChainTolerance * addHz;
    return figure;
}

// Measures the processor the calling thread is bound to with method, or with the best
// method that works when method is None; records the method and why better ones failed.
Figure MeasureBound(const ClockTarget& target, uint32_t intervalMs, ClockMethod& method, std::string& why) {
    Platform& platform = CurrentPlatform();
    const Clock clock{platform, static_cast<double>(platform.PerformanceFrequency())};
    if (clock.frequency <= 0) {
        why = "the performance counter has no frequency";
        method = ClockMethod::None;
        return {};
    }
    const uint64_t links = CalibrateLinks(clock, kChainSampleSeconds);
    if (links == 0) {
        why = "the performance counter did not advance";
        method = ClockMethod::None;
        return {};
    }
    const uint64_t counterLinks = WholeBlocks(static_cast<double>(links) * kCounterSampleSeconds / kChainSampleSeconds);
    std::vector<std::string> reasons;
    const bool choose = method == ClockMethod::None;
    for (const ClockMethod candidate : {ClockMethod::Cycles, ClockMethod::Aperf}) {
        if (!choose && method != candidate) continue;
        std::string refusal;
        const std::unique_ptr<CycleCounter> counter = candidate == ClockMethod::Cycles
                                                          ? platform.OpenThreadCycles(target.processor, refusal)
                                                          : platform.OpenAperf(target.processor, refusal);
        if (counter) {
            if (const std::optional<Figure> figure = CountCycles(clock, *counter, counterLinks, intervalMs)) {
                method = candidate;
                why = JoinReasons(reasons);
                return *figure;
            }
            refusal = candidate == ClockMethod::Cycles ? "the cycle counter did not count" : "APERF did not count";
        }
        reasons.push_back(std::move(refusal));
    }
    if (choose || method == ClockMethod::Chain) {
        std::string refusal = ChainRefusal(target.identity);
        if (refusal.empty()) {
            method = ClockMethod::Chain;
            why = JoinReasons(reasons);
            return TimeChains(clock, links, intervalMs);
        }
        reasons.push_back(std::move(refusal));
    }
    method = ClockMethod::None;
    why = JoinReasons(reasons);
    return {};
}

// Keeps the calling thread's core busy with chains of additions for intervalMs.
void KeepBusy(uint32_t intervalMs) {
    Platform& platform = CurrentPlatform();
    const Clock clock{platform, static_cast<double>(platform.PerformanceFrequency())};
    if (clock.frequency <= 0) return;
    const uint64_t links = CalibrateLinks(clock, kCounterSampleSeconds);
    if (links == 0) return;
    const uint64_t start = clock.Now();
    while (clock.Seconds(start, clock.Now()) * 1000 < intervalMs) platform.RunChain(ChainKind::Add, links);
}

// The all-core interval: every processor of allCores busy at once, each target among them
// measured with the method it was measured with alone.
void RunAllCores(Platform& platform, const std::vector<uint32_t>& allCores, const ClockRequest& request,
                 const std::vector<ProcessorClock>& clocks, std::vector<std::optional<Figure>>& all) {
    platform.RunBound(allCores, [&](uint32_t processor) {
        for (size_t i = 0; i < clocks.size(); ++i) {
            if (clocks[i].processor != processor || clocks[i].method == ClockMethod::None) continue;
            ClockMethod method = clocks[i].method;
            std::string why;
            const Figure figure = MeasureBound(request.targets[i], request.intervalMs, method, why);
            if (method == clocks[i].method) all[i] = figure;
            return;
        }
        KeepBusy(request.intervalMs);
    });
}

}  // namespace

uint32_t TimeAdditionChains(uint32_t milliseconds) {
    Platform& platform = CurrentPlatform();
    const Clock clock{platform, static_cast<double>(platform.PerformanceFrequency())};
    if (clock.frequency <= 0) return 0;
    const uint64_t links = CalibrateLinks(clock, kChainSampleSeconds);
    if (links == 0) return 0;
    std::vector<double> rates;  // links a second
    const uint64_t start = clock.Now();
    do {
        const uint64_t t0 = clock.Now();
        platform.RunChain(ChainKind::Add, links);
        const uint64_t t1 = clock.Now();
        if (t1 > t0) rates.push_back(static_cast<double>(links) / clock.Seconds(t0, t1));
    } while (clock.Seconds(start, clock.Now()) * 1000 < milliseconds && rates.size() < kMaxSamples);
    return ToMHz(Fastest(rates));
}

std::vector<ProcessorClock> MeasureEffectiveClocks(const ClockRequest& request) {
    Platform& platform = CurrentPlatform();
    std::vector<ProcessorClock> clocks;
    clocks.reserve(request.targets.size());
    for (const ClockTarget& target : request.targets) {
        ProcessorClock clock;
        clock.processor = target.processor;
        Figure figure;
        try {
            const bool bound = platform.RunBound({target.processor}, [&](uint32_t) {
                figure = MeasureBound(target, request.intervalMs, clock.method, clock.why);
            });
            if (!bound) {
                clock.method = ClockMethod::None;
                clock.why = kUnbound + std::to_string(target.processor);
            }
        } catch (const std::exception& error) {  // no thread could be started
            figure = {};
            clock.method = ClockMethod::None;
            clock.why = std::string("the measuring thread could not run: ") + error.what();
        }
        clock.aloneMHz = figure.mhz;
        clock.uncertain = figure.uncertain;
        clock.multiplyMHz = figure.multiplyMHz;
        clock.multiplyLatency = figure.multiplyLatency;
        clocks.push_back(std::move(clock));
    }

    // A processor no thread could be bound to alone (outside the process's processors) is
    // left out of the all-core interval too, rather than keep the others from it.
    std::vector<uint32_t> allCores;
    for (const uint32_t processor : request.allCores) {
        const bool unbound = std::any_of(clocks.begin(), clocks.end(), [&](const ProcessorClock& clock) {
            return clock.processor == processor && clock.why.starts_with(kUnbound);
        });
        if (!unbound) allCores.push_back(processor);
    }
    const bool anyMeasured = std::any_of(clocks.begin(), clocks.end(),
                                         [](const ProcessorClock& clock) { return clock.method != ClockMethod::None; });
    if (allCores.empty() || !anyMeasured) return clocks;
    // Every worker writes its own entry only.
    std::vector<std::optional<Figure>> all(clocks.size());
    try {
        RunAllCores(platform, allCores, request, clocks, all);
    } catch (const std::exception&) {
        return clocks;  // no all-core figure without its threads
    }
    for (size_t i = 0; i < clocks.size(); ++i) {
        if (!all[i]) continue;
        clocks[i].allMHz = all[i]->mhz;
        clocks[i].uncertain = clocks[i].uncertain || all[i]->uncertain;
    }
    return clocks;
}

}  // namespace kv
