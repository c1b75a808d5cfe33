/*
 * Drives LiveSampler against a scripted SimulatedMachine to check two things. The first is which
 * way of measuring each processor's clock it chooses, with its Why() and Cost() texts. The second
 * is what Sample reports after an interval: effective MHz and busy percent per processor, hwmon
 * temperatures and package watts from powercap. The sampler takes its starting readings when it is
 * constructed, and Sleep advances the simulated clock before Sample reads the end of the interval.
 * TwoProcessors builds the machine. ScriptKernelClocks refuses the processor counters, so the
 * sampler must fall back to the kernel's frequency files or to a chain of additions. Files queued
 * with several contents give one content per read, in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvCpu40/machine/LiveSampler.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Machines.h"

namespace kv {
namespace {

// Hertz in a megahertz, for the rates passed to SetCoreClock and SetProcessorActivity.
constexpr uint64_t kMHz = 1'000'000;
constexpr char kStat[] = "/proc/stat";

// Two processors of a family 0x17 AMD core (a chain of additions counts its cycles), or of
// a NetBurst one (it does not).
std::shared_ptr<SimulatedMachine> TwoProcessors(bool netBurst = false) {
    // Leaf 0 EAX gives 1 as the highest standard leaf, and leaf 1 EAX carries the family the
    // sampler checks before relying on a chain.
    auto machine = UseMachine(2, [&](LeafTable& leaves, uint32_t) {
        leaves[0] =
            netBurst ? Regs(1, 0x756e6547, 0x6c65746e, 0x49656e69) : Regs(1, 0x68747541, 0x444d4163, 0x69746e65);
        leaves[1] = Regs(netBurst ? 0x00000F41 : 0x00800F11, 0, 0, 0);
    });
    // The "chain" case of TakesTheBestClockThereIs expects exactly these rates, 3600 and 2400 MHz,
    // for processors 0 and 1.
    machine->SetCoreClock(0, 3600 * kMHz, 3600 * kMHz);
    machine->SetCoreClock(1, 2400 * kMHz, 2400 * kMHz);
    return machine;
}

// /proc/stat with each processor's user and idle ticks.
std::string Stat(uint64_t user0, uint64_t idle0, uint64_t user1, uint64_t idle1) {
    auto line = [](int cpu, uint64_t user, uint64_t idle) {
        // Each per-processor line gives user ticks as its first field and idle ticks as its
        // fourth; the aggregate "cpu" line and the "intr" line around them must be skipped.
        return "cpu" + std::to_string(cpu) + " " + std::to_string(user) + " 0 0 " + std::to_string(idle) +
               " 0 0 0 0 0 0\n";
    };
    return "cpu  1 2 3 4 5 6 7 8 9 10\n" + line(0, user0, idle0) + line(1, user1, idle1) + "intr 1234 0 0\n";
}

void ScriptKernelClocks(SimulatedMachine& machine, bool aperfFlag) {
    // Why() in each kernel case must contain "Permission denied", so this text has to reach it.
    machine.RefuseProcessorCounters("perf_event_open of the cycles of processor 0: Permission denied");
    // With aperfmperf the kernel's scaling_cur_freq counts as measured and is used directly;
    // without it, and with no average file, the sampler turns to a chain, and Why() says "not
    // counted from APERF and MPERF".
    machine.SetKernelFile("/proc/cpuinfo", std::string("processor\t: 0\nflags\t\t: fpu tsc") +
                                               (aperfFlag ? " aperfmperf" : "") + " rep_good\nbugs\t\t:\n");
    // In kHz: 3469000 is 3469 MHz and 2106000 is 2106 MHz, the figures expected in the kernel
    // cases.
    machine.SetKernelFile("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "3469000");
    machine.SetKernelFile("/sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "2106000");
}

TEST(LiveSampler, CountsEachProcessorsClockBusyTimeTemperaturesAndPower) {
    auto machine = TwoProcessors();
    // In milliseconds; after Sleep(1000), timeMs reads 1'800'000'001'000.
    machine->SetWallClock(1'800'000'000'000);
    // Processor 0 is busy half of the time at 3469 MHz, yet the sample reports 3469 and not half
    // of it: the effective clock is measured over busy time only.
    machine->SetProcessorActivity(0, 0.5, 3469 * kMHz);
    machine->SetProcessorActivity(1, 0.25, 2106 * kMHz);
    // Busy percent from the two snapshots: processor 0 gains 50 user and 50 idle ticks, giving
    // 50%; processor 1 gains 25 and 75, giving 25%.
    machine->QueueKernelFile(kStat, {Stat(100, 900, 10, 990), Stat(150, 950, 35, 1065)});
    // This nvme sensor does not appear in the sample: only the two k10temp readings do.
    machine->SetKernelFile("/sys/class/hwmon/hwmon0/name", "nvme");
    machine->SetKernelFile("/sys/class/hwmon/hwmon0/temp1_input", "38850");
    machine->SetKernelFile("/sys/class/hwmon/hwmon1/name", "k10temp");
    // Millidegrees: 45500 is 45.5 °C, and -1250 is -1.25 °C, which must survive as a negative
    // number.
    machine->SetKernelFile("/sys/class/hwmon/hwmon1/temp1_input", "45500");
    machine->SetKernelFile("/sys/class/hwmon/hwmon1/temp1_label", "Tctl");
    // temp3 has no label file, so its label is its own name, "temp3".
    machine->SetKernelFile("/sys/class/hwmon/hwmon1/temp3_input", "-1250");
    machine->SetKernelFile("/sys/class/powercap/intel-rapl:0/name", "package-0");
    machine->SetKernelFile("/sys/class/powercap/intel-rapl:0/max_energy_range_uj", "100000000");
    // The counter wraps during the interval: 10 J to the end, 20 J after it.
    machine->QueueKernelFile("/sys/class/powercap/intel-rapl:0/energy_uj", {"90000000", "20000000"});
    machine->SetKernelFile("/sys/class/powercap/intel-rapl:0:0/name", "core");
    machine->SetKernelFile("/sys/class/powercap/intel-rapl:0:0/energy_uj", "5");

    LiveSampler sampler;
    EXPECT_EQ(sampler.Processors(), (std::vector<uint32_t>{0, 1}));
    // Processor counters are not refused here, so Perf is chosen and Why() and Cost() stay empty.
    EXPECT_EQ(sampler.Method(), LiveMethod::Perf);
    EXPECT_EQ(sampler.Why(), "");
    EXPECT_EQ(sampler.Cost(), "");
    machine->Sleep(1000);
    const LiveSample sample = sampler.Sample();

    EXPECT_EQ(sample.timeMs, 1'800'000'001'000);
    EXPECT_DOUBLE_EQ(sample.seconds, 1.0);
    ASSERT_EQ(sample.processors.size(), 2u);
    EXPECT_EQ(sample.processors[0].method, LiveMethod::Perf);
    EXPECT_NEAR(sample.processors[0].effectiveMHz.value(), 3469, 0.01);
    EXPECT_NEAR(sample.processors[1].effectiveMHz.value(), 2106, 0.01);
    EXPECT_DOUBLE_EQ(sample.processors[0].busyPercent.value(), 50);
    EXPECT_DOUBLE_EQ(sample.processors[1].busyPercent.value(), 25);
    ASSERT_EQ(sample.temperatures.size(), 2u);
    EXPECT_EQ(sample.temperatures[0].sensor, "k10temp");
    EXPECT_EQ(sample.temperatures[0].label, "Tctl");
    EXPECT_DOUBLE_EQ(sample.temperatures[0].celsius, 45.5);
    EXPECT_EQ(sample.temperatures[1].label, "temp3");
    EXPECT_DOUBLE_EQ(sample.temperatures[1].celsius, -1.25);
    EXPECT_NEAR(sample.packageWatts.value(), 30, 1e-9);
}

TEST(LiveSampler, TakesTheBestClockThereIs) {
    struct Case {
        const char* name;
        bool perf, aperfFlag, averageFile, netBurst, chain;
        LiveMethod method;
        std::vector<double> mhz;  // of processors 0 and 1
        const char* why;          // a part of Why()
    };
    // The cases run from first to last choice: the kernel's figure when aperfmperf vouches for it,
    // then the kernel's average file, then a chain. There is no chain on a NetBurst family or when
    // options.chain is false, and then no clock at all. Cost() is non-empty only when a chain is
    // used.
    const Case cases[] = {
        {"the kernel's figure counted from APERF",
         false,                                                        true,
         false,                                                                      false,
         true,                                                                                     LiveMethod::Kernel,
         {3469, 2106},
         "Permission denied"                                                                                                         },
        {"the kernel's average",
         false,                                                        false,
         true,                                                                       false,
         true,                                                                                     LiveMethod::Kernel,
         {3300, 2000},
         "Permission denied"                                                                                                         },
        {"a chain where the kernel's figure is the governor's",
         false,                                                        false,
         false,                                                                      false,
         true,                                                                                     LiveMethod::Chain,
         {3600, 2400},
         "not counted from APERF and MPERF"                                                                                          },
        {"nothing where no chain counts cycles",                false, false, false, true,  true,  LiveMethod::None,   {}, "NetBurst"},
        {"nothing when the chain is not wanted",                false, false, false, false, false, LiveMethod::None,   {}, "APERF"   },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = TwoProcessors(c.netBurst);
        ScriptKernelClocks(*machine, c.aperfFlag);
        if (c.averageFile) {
            // 3300000 kHz is 3300 MHz, so the average file wins over scaling_cur_freq's 3469 when
            // aperfmperf is absent.
            machine->SetKernelFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_avg_freq", "3300000");
            machine->SetKernelFile("/sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_avg_freq", "2000000");
        }
        LiveOptions options;
        options.chain = c.chain;
        LiveSampler sampler(options);
        EXPECT_EQ(sampler.Method(), c.method);
        EXPECT_NE(sampler.Why().find(c.why), std::string::npos) << sampler.Why();
        EXPECT_EQ(sampler.Cost().empty(), c.method != LiveMethod::Chain) << sampler.Cost();
        machine->Sleep(1000);
        const LiveSample sample = sampler.Sample();
        ASSERT_EQ(sample.processors.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            if (c.mhz.empty())
                EXPECT_FALSE(sample.processors[i].effectiveMHz);
            else
                EXPECT_NEAR(sample.processors[i].effectiveMHz.value_or(0), c.mhz[i], c.mhz[i] * 0.001);
        }
        // Nothing scripted: no busy time, no temperature, no power.
        EXPECT_FALSE(sample.processors[0].busyPercent);
        // Only clock files are scripted in these cases, so there are no hwmon, powercap or
        // /proc/stat readings to report.
        EXPECT_TRUE(sample.temperatures.empty());
        EXPECT_FALSE(sample.packageWatts);
    }
}

TEST(LiveSampler, WatchesOnlyTheProcessorsTheProcessMayRunOn) {
    auto machine = TwoProcessors();
    // Only processor 1 is in the affinity mask, so the sampler watches it alone, and the single
    // entry in the sample is processor 1 at the 2106 MHz of cpu1's scaling_cur_freq.
    machine->SetAffinity(AffinityMask::Single(1));
    ScriptKernelClocks(*machine, true);
    LiveSampler sampler;
    EXPECT_EQ(sampler.Processors(), std::vector<uint32_t>{1});
    const LiveSample sample = sampler.Sample();
    ASSERT_EQ(sample.processors.size(), 1u);
    EXPECT_EQ(sample.processors[0].cpu, 1u);
    EXPECT_DOUBLE_EQ(sample.processors[0].effectiveMHz.value_or(0), 2106);
}

TEST(LiveSampler, AProcessorIdleTheWholeIntervalHasNoClock) {
    auto machine = TwoProcessors();
    // Activity 0 gives no busy time and so no clock, as there would be nothing to divide the
    // cycles by; activity 1 gives the full 3000 MHz.
    machine->SetProcessorActivity(0, 0, 3000 * kMHz);
    machine->SetProcessorActivity(1, 1, 3000 * kMHz);
    LiveSampler sampler;
    machine->Sleep(500);
    const LiveSample sample = sampler.Sample();
    EXPECT_FALSE(sample.processors[0].effectiveMHz);
    EXPECT_NEAR(sample.processors[1].effectiveMHz.value_or(0), 3000, 0.01);
}

}  // namespace
}  // namespace kv
