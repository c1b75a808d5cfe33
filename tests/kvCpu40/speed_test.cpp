/*
 * Checks the processor speed object. It covers one measurement in a time-critical run that reads
 * the time-stamp and performance counters around a 200 ms sleep, and the arithmetic that turns
 * their deltas into whole MHz. It also covers the tick guard that stretches a short sleep to at
 * least 5 ms, rounding to a normalised clock, and the AMD model rating looked up from that clock
 * and the level-2 cache size. Measurement happens once, when GetSpeed or
 * NewProcessorSpeedInformation builds the object, and its values are kept. GetModelRating reads
 * vendor and cache again at each call and never measures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kvCpu40/Speed.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Machines.h"
#include "tests/support/VendorLeaf.h"

namespace kv {
namespace {

using Log = std::vector<std::string>;

// Hertz per megahertz, used to script counter frequencies and whole-MHz clocks.
constexpr uint64_t kMHz = 1'000'000;

// A one-processor machine with no CPUID answers beyond leaf 0; only its clocks matter.
std::shared_ptr<SimulatedMachine> ClockMachine() {
    // Leaf 0 reports leaf 1 as the highest standard leaf and zero vendor registers, so no vendor
    // rule applies.
    return UseMachine(1, [](LeafTable& leaves, uint32_t) { leaves[0] = {1, 0, 0, 0}; });
}

// An AMD Athlon (family 6) with a level-2 cache of l2Kb KB in leaf 0x80000006.
std::shared_ptr<SimulatedMachine> AmdMachine(uint32_t l2Kb) {
    return UseMachine(1, [=](LeafTable& leaves, uint32_t) {
        leaves[0] = VendorLeaf("AuthenticAMD");
        leaves[1] = {0x6A0, 0, 0, 0};
        leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
        // ECX of leaf 0x80000006 holds the level-2 size in KB in bits 16-31. The cache object
        // reports it in bytes, as the size assertion in ModelRatings checks.
        leaves[0x80000006u] = {0, 0, (l2Kb << 16) | (8u << 12) | 64u, 0};
    });
}

// An Intel Pentium III with a 256 KB level-2 cache (descriptor 0x82 in leaf 2), and the
// same size in leaf 0x80000006 as well, which an Intel cache object does not read.
std::shared_ptr<SimulatedMachine> IntelMachine() {
    return UseMachine(1, [](LeafTable& leaves, uint32_t) {
        leaves[0] = VendorLeaf("GenuineIntel");
        // Raises the highest standard leaf to 2, so leaf 2 and its cache descriptor are reachable.
        leaves[0].Eax = 2;
        leaves[1] = {0x686, 0, 0, 0};
        leaves[2] = {0x00008201, 0, 0, 0};
        leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
        leaves[0x80000006u] = {0, 0, (256u << 16) | (8u << 12) | 64u, 0};
    });
}

// Unwrap the number objects the speed object hands out.
uint32_t Raw(const Ref<IProcessorSpeedInformation>& speed) { return speed->GetRawSpeed()->GetValue(); }
uint32_t Normalized(const Ref<IProcessorSpeedInformation>& speed) { return speed->GetNormalizedSpeed()->GetValue(); }

TEST(SpeedTest, OneMeasurementReadsEveryClockInOrderInsideOneTimeCriticalRun) {
    auto machine = ClockMachine();
    machine->SetTimeStampFrequency(2'445'997'000);
    Ref<IProcessorInformation> cpu = kvCpu().GetProcessor(0);
    // The log is cleared after GetProcessor, so it holds only what GetSpeed does.
    machine->ClearLog();

    Ref<IProcessorSpeedInformation> speed = cpu->GetSpeed();

    // 200 ms of a 10 MHz performance counter and 489,199,400 cycles: 2445.997 MHz.
    EXPECT_EQ(machine->Log(), (Log{"run time-critical", "tsc 0", "perf 0", "ticks 0", "sleep 200", "ticks 200",
                                   "tsc 489199400", "perf 2000000", "perf freq 10000000", "end time-critical"}));
    // The raw value truncates 2445.997 to 2445; normalising moves it to 2450.
    EXPECT_EQ(Raw(speed), 2445u);
    EXPECT_EQ(Normalized(speed), 2450u);
}

// Each case scripts two performance-counter readings P0, P1 and two time-stamps C0, C1. The MHz
// are the cycle delta over the elapsed time (P1 - P0) / frequency, truncated. For the first case,
// 489,199,400 cycles in 2,000,000 / 10,000,000 s = 0.2 s give 2,445,997,000 Hz, so 2445.
TEST(SpeedTest, ArithmeticOnScriptedReadings) {
    constexpr uint64_t kTop = UINT64_MAX;
    struct Case {
        const char* Name;
        uint64_t PerfFrequency;
        uint64_t P0, P1, C0, C1;
        uint32_t Raw, Normalized;
    };
    // Both deltas wrap modulo 2^64. kTop - 99,999,999 is 2^64 - 100,000,000, so C1 - C0 is still
    // 489,199,400; likewise P0 of 2^64 - 1,000,000 to P1 of 1,000,000 is 2,000,000 counts.
    const Case cases[] = {
        {"2445.997 MHz",                            10 * kMHz,     7,              2'000'007,     1000,              1000 + 489'199'400,        2445, 2450},
        {"1466.9 MHz is cut to 1466",               10 * kMHz,     0,              2'000'000,     0,                 293'380'000,               1466, 1466},
        {"1467.2 MHz",                              10 * kMHz,     0,              2'000'000,     0,                 293'440'000,               1467, 1467},
        {"whole 2446 MHz stays whole",              10 * kMHz,     0,              2'000'000,     0,                 489'200'000,               2446, 2450},
        {"whole 1667 MHz over a third of a second", 3 * kMHz,      0,              1'000'000,     0,                 555'666'667,               1667, 1667},
        {"ACPI-timer frequency",                    3'579'545,     100,            100 + 715'909, 0,                 489'199'400,               2445, 2450},
        {"time-stamp counter wraps",                10 * kMHz,     0,              2'000'000,     kTop - 99'999'999, 489'199'400 - 100'000'000, 2445, 2450},
        {"performance counter wraps",               10 * kMHz,     kTop - 999'999, 1'000'000,     0,                 489'199'400,               2445, 2450},
        {"a nanosecond counter over 5 s",           1'000'000'000, 0,              5'000'000'000, 0,                 13'000'000'000,            2600, 2600},
        {"performance frequency 0",                 0,             0,              2'000'000,     0,                 489'199'400,               0,    0   },
        {"performance counter stood still",         10 * kMHz,     5,              5,             0,                 489'199'400,               0,    0   },
    };
    // A performance frequency of 0, or a counter that did not move, gives 0 for both the raw and
    // the normalised value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto machine = ClockMachine();
        machine->SetPerformanceFrequency(c.PerfFrequency);
        machine->QueuePerformanceCounts({c.P0, c.P1});
        machine->QueueTimeStamps({c.C0, c.C1});
        // Built directly so the measurement consumes exactly the queued readings.
        Ref<IProcessorSpeedInformation> speed = NewProcessorSpeedInformation(0);
        EXPECT_EQ(Raw(speed), c.Raw);
        EXPECT_EQ(Normalized(speed), c.Normalized);
    }
}

// After the sleep, the guard reads the tick count until at least 5 ms have passed since t0,
// counting modulo 2^32. From 0xFFFFFFFF, the reading 3 is only 4 ticks on, so the guard reads once
// more and stops at 4. From 1000, the reading 1200 is already 200 on and ends it at once.
TEST(SpeedTest, TickGuardWaitsForFiveMillisecondsAcrossTheWrap) {
    struct Case {
        const char* Name;
        std::vector<uint32_t> Ticks;  // t0, then every reading of the guard
    };
    const Case cases[] = {
        {"sleep ran its full time",              {1000, 1200}                                 },
        {"sleep returned early",                 {1000, 1001, 1003, 1004, 1005}               },
        {"counter wraps during the wait",        {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 2, 3}          },
        {"counter wraps at once",                {0xFFFFFFFFu, 3, 4}                          },
        {"sleep returned at once over the wrap", {0xFFFFFFFDu, 0xFFFFFFFDu, 0xFFFFFFFEu, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto machine = ClockMachine();
        machine->QueueTickCounts(c.Ticks);
        machine->ClearLog();
        NewProcessorSpeedInformation(0);

        // The guard reads exactly the scripted readings, between the sleep and the second
        // time-stamp read.
        const Log& log = machine->Log();
        auto sleep = std::find(log.begin(), log.end(), "sleep 200");
        ASSERT_NE(sleep, log.end());
        Log expected;
        for (size_t i = 1; i < c.Ticks.size(); ++i) expected.push_back("ticks " + std::to_string(c.Ticks[i]));
        // Room is needed for the sleep entry, each guard reading and the time-stamp read that must
        // follow them.
        ASSERT_GE(static_cast<size_t>(log.end() - sleep), expected.size() + 2);
        EXPECT_EQ(Log(sleep + 1, sleep + 1 + static_cast<ptrdiff_t>(expected.size())), expected);
        // The entry right after the last guard reading is the second time-stamp read, so the guard
        // stopped exactly there.
        EXPECT_EQ((sleep + 1 + static_cast<ptrdiff_t>(expected.size()))->rfind("tsc ", 0), 0u);
        // t0 is the tick reading logged just before the sleep.
        EXPECT_EQ(*(sleep - 1), "ticks " + std::to_string(c.Ticks[0]));
    }
}

TEST(SpeedTest, ShortSleepIsStretchedByTheGuardAndStillMeasuresTheClock) {
    auto machine = ClockMachine();
    machine->SetTimeStampFrequency(1'834'200'000);
    machine->SetSleepOvershoot(-198);  // the sleep lasts 2 ms
    // Each tick reading moves on by one, so reaching 5 ms past t0 takes several guard readings.
    machine->SetTickStep(1);
    machine->ClearLog();
    Ref<IProcessorSpeedInformation> speed = NewProcessorSpeedInformation(0);
    EXPECT_GE(std::count_if(machine->Log().begin(), machine->Log().end(),
                            [](const std::string& e) { return e.rfind("ticks ", 0) == 0; }),
              3);
    // The clock still comes out at 1834 MHz despite the 2 ms sleep; normalised it is 1833.
    EXPECT_EQ(Raw(speed), 1834u);
    EXPECT_EQ(Normalized(speed), 1833u);
}

TEST(SpeedTest, EverySpeedObjectMeasuresAgainAndKeepsItsOwnValues) {
    auto machine = ClockMachine();
    Ref<IProcessorInformation> cpu = kvCpu().GetProcessor(0);
    machine->SetTimeStampFrequency(1'667'500'000);
    Ref<IProcessorSpeedInformation> first = cpu->GetSpeed();
    machine->SetTimeStampFrequency(1'995'100'000);
    machine->ClearLog();
    Ref<IProcessorSpeedInformation> second = cpu->GetSpeed();

    // Only the second GetSpeed ran after the log was cleared, and it measured again rather than
    // reusing the first object's values.
    EXPECT_EQ(std::count(machine->Log().begin(), machine->Log().end(), "run time-critical"), 1);
    EXPECT_EQ(Raw(first), 1667u);
    EXPECT_EQ(Normalized(first), 1667u);
    EXPECT_EQ(Raw(second), 1995u);
    EXPECT_EQ(Normalized(second), 2000u);

    // Reading the speeds measures nothing and makes new number objects.
    machine->ClearLog();
    // Each GetRawSpeed call returns a distinct number object over the kept value.
    EXPECT_NE(first->GetRawSpeed().get(), first->GetRawSpeed().get());
    EXPECT_EQ(Normalized(first), 1667u);
    EXPECT_TRUE(machine->Log().empty());
}

// Traced from the table: 1708 goes down to 1700 and 1709 up to 1717; 1726 stays at 1720 and 1727
// moves to 1733. 1666 and 1667 each stay as they are. 0 stays 0.
TEST(SpeedTest, NormalizeRoundsToTheNearestFractionTiesUp) {
    const struct {
        uint32_t Raw, Normalized;
    } cases[] = {
        {1700, 1700},
        {1708, 1700},
        {1709, 1717},
        {1718, 1717},
        {1465, 1466},
        {1466, 1466},
        {1834, 1833},
        {1995, 2000},
        {1999, 2000},
        {2394, 2390},
        {2166, 2166},
        {2199, 2200},
        {0,    0   },
        {99,   100 },
        {1719, 1720},
        {1726, 1720},
        {1727, 1733},
        {1741, 1733},
        {1742, 1750},
        {1786, 1783},
        {1787, 1790},
        {1663, 1666},
        {1666, 1666},
        {1667, 1667},
        {1673, 1667},
        {1674, 1680},
        {1781, 1780},
        {1782, 1783},
        {1555, 1560},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeSpeed(c.Raw), c.Normalized) << c.Raw;
}

// Ratings come only for AMD with 256 KB or 512 KB of level-2 cache, found by the normalised clock.
// Raw 1834 normalises to 1833, the 512 KB row for 2500+. A clock missing from that size's table,
// such as 1466 or 1867 with 256 KB, gives an empty string.
TEST(SpeedTest, ModelRatings) {
    struct Case {
        const char* Name;
        bool Amd;
        uint32_t L2Kb;
        uint64_t TimeStampHz;
        const char* Rating;
    };
    const Case cases[] = {
        {"256 KB at 1667 MHz",                         true,  256,  1'667'500'000, "2000+"},
        {"512 KB at 1667 MHz",                         true,  512,  1'667'500'000, "2200+"},
        {"512 KB at raw 1834, normalised 1833",        true,  512,  1'834'200'000, "2500+"},
        {"first row of the 256 KB table",              true,  256,  950'000'000,   "1100+"},
        {"last row of the 256 KB table",               true,  256,  2'250'900'000, "2800+"},
        {"first row of the 512 KB table",              true,  512,  1'300'000'000, "1700+"},
        {"512 KB at 2100 MHz",                         true,  512,  2'100'000'000, "3000+"},
        {"512 KB at 2133 MHz",                         true,  512,  2'133'000'000, "2800+"},
        {"last row of the 512 KB table",               true,  512,  2'200'000'000, "3200+"},
        {"raw 1466 is in neither table",               true,  256,  1'466'900'000, ""     },
        {"raw 1467",                                   true,  256,  1'467'200'000, "1700+"},
        {"256 KB at a clock of the 512 KB table only", true,  256,  1'867'000'000, ""     },
        {"64 KB",                                      true,  64,   1'667'500'000, ""     },
        {"1024 KB",                                    true,  1024, 1'667'500'000, ""     },
        {"no level-2 cache",                           true,  0,    1'667'500'000, ""     },
        {"Intel with 256 KB",                          false, 256,  1'667'500'000, ""     },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto machine = c.Amd ? AmdMachine(c.L2Kb) : IntelMachine();
        machine->SetTimeStampFrequency(c.TimeStampHz);
        // The Intel machine has a 256 KB level-2 cache too: only the vendor rules it out.
        ASSERT_EQ(kvCpu().GetProcessor(0)->GetCache()->GetLevel2()->GetSize()->GetValue(), c.L2Kb * 1024);
        EXPECT_EQ(kvCpu().GetProcessor(0)->GetSpeed()->GetModelRating(), c.Rating);
    }
}

// The model ratings of AMD processors, row by row: normalised MHz and rating for a 256 KB
// and for a 512 KB level-2 cache, as the product has always shown them.
struct RatingRow {
    uint32_t Mhz;
    const char* Rating;
};
// A clock matches one row exactly, not a range; ratings do not rise steadily with the clock: in
// the 512 KB table 2100 rates 3000+ but 2133 rates 2800+.
constexpr RatingRow kRatings256[] = {
    {950,  "1100+"},
    {1000, "1200+"},
    {1100, "1300+"},
    {1200, "1400+"},
    {1300, "1500+"},
    {1333, "1500+"},
    {1400, "1600+"},
    {1467, "1700+"},
    {1500, "1800+"},
    {1533, "1800+"},
    {1600, "1900+"},
    {1667, "2000+"},
    {1733, "2100+"},
    {1800, "2200+"},
    {2000, "2400+"},
    {2083, "2600+"},
    {2167, "2700+"},
    {2250, "2800+"},
};
constexpr RatingRow kRatings512[] = {
    {1300, "1700+"},
    {1400, "1800+"},
    {1467, "1900+"},
    {1533, "2000+"},
    {1600, "2100+"},
    {1667, "2200+"},
    {1800, "2400+"},
    {1833, "2500+"},
    {1867, "2500+"},
    {1917, "2600+"},
    {2000, "2600+"},
    {2083, "2800+"},
    {2100, "3000+"},
    {2133, "2800+"},
    {2167, "3000+"},
    {2200, "3200+"},
};

TEST(SpeedTest, EveryRatingOfBothCacheSizes) {
    for (uint32_t l2Kb : {256u, 512u}) {
        auto machine = AmdMachine(l2Kb);
        // Wrapping the 256 KB array in a span lets the conditional yield one type for both tables.
        for (const RatingRow& row : l2Kb == 256 ? std::span<const RatingRow>(kRatings256) : kRatings512) {
            // Every rated clock is a normalised one: a clock measured just above it keeps it.
            ASSERT_EQ(NormalizeSpeed(row.Mhz), row.Mhz);
            // 400 kHz above the row's clock truncates to the row's MHz, and the assertion above
            // shows normalising keeps it.
            machine->SetTimeStampFrequency(uint64_t(row.Mhz) * kMHz + 400'000);
            EXPECT_EQ(NewProcessorSpeedInformation(0)->GetModelRating(), row.Rating)
                << l2Kb << " KB, " << row.Mhz << " MHz";
        }
    }
}

TEST(SpeedTest, RatingReadsVendorAndCacheAnewAtEveryCall) {
    auto machine = AmdMachine(256);
    machine->SetTimeStampFrequency(1'667'500'000);
    Ref<IProcessorSpeedInformation> speed = kvCpu().GetProcessor(0)->GetSpeed();
    EXPECT_EQ(speed->GetModelRating(), "2000+");

    // Rewriting the size in ECX changes the rating of the existing object, because the cache is
    // read at each call.
    machine->Leaves(0)[0x80000006u].Ecx = (512u << 16) | (8u << 12) | 64u;
    EXPECT_EQ(speed->GetModelRating(), "2200+");

    // With an Intel vendor the same measured clock gets no rating.
    machine->Leaves(0)[0] = VendorLeaf("GenuineIntel");
    EXPECT_EQ(speed->GetModelRating(), "");

    // The rating never measures again.
    machine->ClearLog();
    speed->GetModelRating();
    EXPECT_EQ(std::count(machine->Log().begin(), machine->Log().end(), "run time-critical"), 0);
}

TEST(SpeedTest, RatingAsksTheProcessorTheObjectWasBuiltFor) {
    // Processor 1 is an AMD with 512 KB, processor 0 an Intel; the clock is whichever runs
    // the worker.
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t p) {
        leaves[0] = VendorLeaf(p == 1 ? "AuthenticAMD" : "GenuineIntel");
        leaves[1] = {0x6A0, 0, 0, 0};
        leaves[0x80000000u] = {0x80000006u, 0, 0, 0};
        leaves[0x80000006u] = {0, 0, (512u << 16) | (8u << 12) | 64u, 0};
    });
    machine->SetTimeStampFrequency(1'667'500'000);
    // Processor 1's AMD vendor and 512 KB cache give 2200+. Processor 0's Intel vendor gives none,
    // though both see the same clock.
    EXPECT_EQ(kvCpu().GetProcessor(1)->GetSpeed()->GetModelRating(), "2200+");
    EXPECT_EQ(kvCpu().GetProcessor(0)->GetSpeed()->GetModelRating(), "");
}

}  // namespace
}  // namespace kv
