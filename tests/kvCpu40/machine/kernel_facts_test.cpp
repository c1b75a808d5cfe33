// The kernel's clocks and vulnerabilities: read from a scripted machine's kernel files, and
// from this machine's kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvCpu40/machine/KernelFacts.h"
#include "kvCpu40/platform/LinuxPlatform.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace kv {
namespace {

// The rate from the first processor's BogoMIPS, only where the processor has a time-stamp
// counter for the kernel's delay loop to count.
TEST(KernelFacts, TscRateFromTheFirstProcessorsBogomips) {
    const std::string first = "processor\t: 0\nflags\t\t: fpu tsc msr\nbogomips\t: 4192.00\n\n";
    const std::string second = "processor\t: 1\nflags\t\t: fpu tsc msr\nbogomips\t: 5000.00\n\n";
    const struct {
        std::string text;
        uint64_t kilohertz;
    } cases[] = {
        {first + second,                                             2'096'000},
        {"flags\t\t: fpu vme de pse tsc\nbogomips\t: 6816.17\n",     3'408'085},
        {"flags\t\t: fpu vme tsc_known_freq\nbogomips\t: 4192.00\n", 0        }, // no "tsc" flag
        {"flags\t\t: fpu tsc\n",                                     0        },
        {"flags\t\t: fpu tsc\nbogomips\t: lots\n",                   0        },
        {"",                                                         0        },
    };
    for (const auto& c : cases) EXPECT_EQ(TscKilohertzFromCpuinfo(c.text), c.kilohertz) << c.text;
}

TEST(KernelFacts, ReadThroughThePlatform) {
    SimulatedMachine machine({});
    EXPECT_EQ(ReadKernelClocks(machine), KernelClocks{});
    EXPECT_TRUE(ReadKernelVulnerabilities(machine).empty());

    machine.SetKernelFile("/proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu tsc\nbogomips\t: 6816.00\n");
    machine.SetKernelFile("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "3400000");
    machine.SetKernelFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3900000");
    machine.SetKernelFile("/sys/devices/system/cpu/vulnerabilities/spectre_v1",
                          "Mitigation: usercopy/swapgs barriers and __user pointer sanitization");
    machine.SetKernelFile("/sys/devices/system/cpu/vulnerabilities/meltdown", "Not affected");
    machine.SetKernelFile("/sys/devices/system/cpu/vulnerabilities/empty", "");
    EXPECT_EQ(ReadKernelClocks(machine), (KernelClocks{3'408'000, 3'400'000, 3'900'000}));
    EXPECT_EQ(ReadKernelVulnerabilities(machine),
              (std::vector<Vulnerability>{
                  {"meltdown",   "Not affected"                                                        },
                  {"spectre_v1", "Mitigation: usercopy/swapgs barriers and __user pointer sanitization"}
    }));
}

// This machine's kernel: vulnerabilities by name, each one line, and a rate that agrees with
// the counter itself within a few per cent where the kernel gives one.
TEST(KernelFacts, ThisMachine) {
    const std::shared_ptr<Platform> platform = MakeLinuxPlatform();
    const std::vector<Vulnerability> found = ReadKernelVulnerabilities(*platform);
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_FALSE(found[i].state.empty()) << found[i].name;
        EXPECT_EQ(found[i].state.find('\n'), std::string::npos) << found[i].name;
        if (i > 0) {
            EXPECT_LT(found[i - 1].name, found[i].name);
        }
    }
    const uint64_t kilohertz = ReadKernelClocks(*platform).tscKilohertz;
    if (kilohertz == 0) GTEST_SKIP() << "the kernel shows no time-stamp counter rate";
    const uint64_t t0 = platform->TimeStampCounter(), c0 = platform->PerformanceCounter();
    platform->Sleep(100);
    const double cycles = static_cast<double>(platform->TimeStampCounter() - t0);
    const double nanoseconds = static_cast<double>(platform->PerformanceCounter() - c0);
    EXPECT_NEAR(cycles * 1e6 / nanoseconds, static_cast<double>(kilohertz), static_cast<double>(kilohertz) * 0.05);
}

}  // namespace
}  // namespace kv
