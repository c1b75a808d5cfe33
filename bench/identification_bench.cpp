// What identifying processor 0 of this machine costs: each call builds the facade and the
// objects behind it anew and executes CPUID again, bound to processor 0.
#include <benchmark/benchmark.h>

#include "kvCpu.h"

namespace {

void BM_Name(benchmark::State& state) {
    kv::UsePlatform(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(kv::kvCpu().GetProcessor(0)->GetName()->AsString());
}
BENCHMARK(BM_Name);

void BM_Vendor(benchmark::State& state) {
    kv::UsePlatform(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(kv::kvCpu().GetProcessor(0)->GetVendor()->GetVendor());
}
BENCHMARK(BM_Vendor);

void BM_Signature(benchmark::State& state) {
    kv::UsePlatform(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(kv::kvCpu().GetProcessor(0)->GetSignature()->AsString());
}
BENCHMARK(BM_Signature);

}  // namespace
