// One processor of this machine: capturing it (every leaf and sub-leaf it enumerates,
// executed for real) against decoding that capture.
#include <benchmark/benchmark.h>

#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/modern/Modern.h"
#include "tests/support/CountingPlatform.h"

namespace kv {
namespace {

void BM_CaptureOneProcessor(benchmark::State& state) {
    CountingPlatform counting(RealPlatform());
    size_t leaves = 0;
    for (auto _ : state) {
        const LeafTable capture = CaptureProcessor(counting);
        leaves = capture.size();
        benchmark::DoNotOptimize(capture);
    }
    state.counters["cpuid_per_capture"] =
        static_cast<double>(counting.CpuidCalls()) / static_cast<double>(state.iterations());
    state.counters["leaves"] = static_cast<double>(leaves);
}
BENCHMARK(BM_CaptureOneProcessor);

void BM_DecodeModernOfTheCapture(benchmark::State& state) {
    const LeafTable capture = CaptureProcessor(*RealPlatform());
    for (auto _ : state) benchmark::DoNotOptimize(modern::DecodeModern(capture));
}
BENCHMARK(BM_DecodeModernOfTheCapture);

}  // namespace
}  // namespace kv
