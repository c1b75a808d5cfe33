/*
 * Tests pin down an affinity mask and a simulated machine that stands in for the platform. The
 * mask keeps processor bits in 64-bit words, so its width is a multiple of 64, while its text,
 * count, lowest member and equality depend only on which processors are members. The machine holds
 * one leaf table per processor, runs CPUID on the lowest processor of its current mask, and
 * appends each logged call to an ordered log that the tests compare whole. Its clocks all derive
 * from one virtual time that sleeps and tick reads advance, unless queued readings or the real
 * platform's clocks answer first. Each test builds its own machine, so no state carries from one
 * test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kvCpu40/platform/SimulatedMachine.h"

namespace kv {
namespace {

// Sets each listed processor's bit in turn, so the order of the list does not matter, and a member
// such as 256 widens the mask beyond its first words.
AffinityMask MaskOf(std::initializer_list<uint32_t> processors) {
    AffinityMask mask;
    for (uint32_t p : processors) mask.Set(p);
    return mask;
}

// Three processors whose leaf 0 tells them apart: EAX = 100 + processor.
SimulatedMachine ThreeProcessors() {
    std::vector<LeafTable> processors(3);
    for (uint32_t p = 0; p < 3; ++p) {
        processors[p][0] = {100 + p, 1, 2, 3};
        // The extended leaf also differs per processor: 0x80000000 reads EAX 0x80000004 on
        // processor 0 and 0x80000006 on processor 2. No other leaf is listed, so any other leaf
        // reads zero.
        processors[p][0x80000000] = {0x80000004 + p, 0, 0, 0};
    }
    // The machine takes the tables by move and starts with all three processors in its mask, as
    // the first machine test checks.
    return SimulatedMachine(std::move(processors));
}

// ---- AffinityMask ----

TEST(AffinityMask, TextIsLowerCaseHexWithoutLeadingZeros) {
    struct Case {
        AffinityMask mask;
        const char* text;
    };
    // Each hex digit covers four bits. Single(40) is a 1 followed by 40 / 4 = 10 zeros. {0, 130}
    // is a 4 (bit 130 = 4 * 32 + 2) followed by 32 digits, the last of which is the 1 of bit 0.
    const Case cases[] = {
        {AffinityMask(),           "0"                                                                },
        {AffinityMask::FirstN(0),  "0"                                                                },
        {AffinityMask::Single(0),  "1"                                                                },
        {AffinityMask::Single(1),  "2"                                                                },
        {AffinityMask::FirstN(2),  "3"                                                                },
        {AffinityMask::FirstN(12), "fff"                                                              },
        {AffinityMask::Single(40), "10000000000"                                                      },
        {AffinityMask::FirstN(64), "ffffffffffffffff"                                                 },
        {AffinityMask::Single(64), "10000000000000000"                                                },
        {MaskOf({0, 130}),         "400000000000000000000000000000001"                                },
 // past the words kept in place
        {MaskOf({0, 256}),         "10000000000000000000000000000000000000000000000000000000000000001"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.mask.ToString(), c.text);
}

TEST(AffinityMask, QueriesAcrossWords) {
    struct Case {
        AffinityMask mask;
        uint32_t count;
        int lowest;
        uint32_t width;
    };
    // Width counts whole 64-bit words. FirstN(65) needs two words, giving 128. Member 200 needs
    // four words, giving 256. Member 1000 sits in word 15, so sixteen words give 1024. FirstN(300)
    // needs five words, giving 320. An empty mask has width 0 and Lowest -1.
    const Case cases[] = {
        {AffinityMask(),            0,   -1, 0   },
        {AffinityMask::FirstN(3),   3,   0,  64  },
        {AffinityMask::FirstN(65),  65,  0,  128 },
        {AffinityMask::Single(63),  1,   63, 64  },
        {MaskOf({200, 70}),         2,   70, 256 },
 // past the words kept in place, grown from them or made wide at once
        {MaskOf({3, 1000}),         2,   3,  1024},
        {AffinityMask::FirstN(300), 300, 0,  320 },
    };
    for (const Case& c : cases) {
        // Labels a failure with the mask's hex text, since the cases have no names.
        SCOPED_TRACE(c.mask.ToString());
        EXPECT_EQ(c.mask.Count(), c.count);
        EXPECT_EQ(c.mask.Lowest(), c.lowest);
        EXPECT_EQ(c.mask.Width(), c.width);
        EXPECT_EQ(c.mask.Empty(), c.count == 0);
    }
    // Members 1 and 64 lie on either side of the first word boundary, so Test is checked on both
    // sides of it.
    const AffinityMask mask = MaskOf({1, 64});
    EXPECT_TRUE(mask.Test(1));
    EXPECT_TRUE(mask.Test(64));
    EXPECT_FALSE(mask.Test(0));
    EXPECT_FALSE(mask.Test(65));
    EXPECT_FALSE(mask.Test(100000));  // beyond the width
}

// Masks of different widths compare equal when their members match, in either operand order, as
// the Single(100) pair checks. The last line checks that a copy of a 400-wide mask keeps its
// members.
TEST(AffinityMask, EqualityComparesMembersNotWidth) {
    EXPECT_EQ(AffinityMask(), AffinityMask::FirstN(0));
    EXPECT_EQ(MaskOf({0, 1}), AffinityMask::FirstN(2));
    EXPECT_EQ(MaskOf({64, 0}), MaskOf({0, 64}));
    EXPECT_NE(AffinityMask::Single(0), AffinityMask::Single(64));
    EXPECT_NE(AffinityMask(), AffinityMask::Single(100));
    EXPECT_NE(AffinityMask::Single(100), AffinityMask());
    EXPECT_NE(AffinityMask::FirstN(64), AffinityMask::FirstN(65));
    EXPECT_EQ(MaskOf({300, 5}), MaskOf({5, 300}));
    EXPECT_NE(MaskOf({5, 300}), AffinityMask::Single(5));
    EXPECT_EQ(AffinityMask::FirstN(400), AffinityMask(AffinityMask::FirstN(400)));
}

// ---- processors, masks and CPUID ----

TEST(SimulatedMachine, StartsWithEveryProcessorInTheMask) {
    SimulatedMachine machine = ThreeProcessors();
    EXPECT_EQ(machine.ReadAffinity(), AffinityMask::FirstN(3));
    EXPECT_EQ(machine.ProcessorCount(), 3u);
    // SetProcessorCount is not logged, and Affinity reads the mask without logging. Only
    // ReadAffinity and the two ProcessorCount calls appear in the log below.
    machine.SetProcessorCount(8);
    EXPECT_EQ(machine.ProcessorCount(), 8u);
    EXPECT_EQ(machine.Affinity(), AffinityMask::FirstN(3));  // the count alone changes
    // The mask is logged as a number: 7 stands for processors 0, 1 and 2.
    EXPECT_EQ(machine.Log(), (std::vector<std::string>{"read mask 7", "count 3", "count 8"}));
}

TEST(SimulatedMachine, CpuidRunsOnTheLowestProcessorOfTheMask) {
    struct Case {
        AffinityMask mask;
        uint32_t processor;
    };
    // An empty mask, or one whose lowest member has no table (3 or 200), runs CPUID on processor
    // 0. {200, 2} still runs on processor 2, because 2 is its lowest member.
    const Case cases[] = {
        {AffinityMask::FirstN(3),   0},
        {AffinityMask::Single(2),   2},
        {MaskOf({2, 1}),            1},
        {AffinityMask(),            0}, // empty
        {AffinityMask::Single(3),   0}, // not a simulated processor
        {MaskOf({200, 2}),          2},
        {AffinityMask::Single(200), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask.ToString());
        SimulatedMachine machine = ThreeProcessors();
        // WriteAffinity adds a log entry, so the log is cleared to leave only the CPUID line.
        machine.WriteAffinity(c.mask);
        machine.ClearLog();
        EXPECT_EQ(machine.ExecuteCpuid(0, 0), (TCpuidRegisters{100 + c.processor, 1, 2, 3}));
        EXPECT_EQ(machine.Log(), std::vector<std::string>{"cpuid 0x00000000 on " + std::to_string(c.processor)});
    }
}

TEST(SimulatedMachine, UnlistedLeavesReadZero) {
    SimulatedMachine machine = ThreeProcessors();
    // Leaves gives write access to one processor's table; here leaf 5 is added on processor 1
    // only.
    machine.Leaves(1)[5] = {5, 5, 5, 5};
    EXPECT_EQ(machine.ExecuteCpuid(5, 0), TCpuidRegisters{});  // processor 0 has no leaf 5
    EXPECT_EQ(machine.ExecuteCpuid(0x80000001, 0), TCpuidRegisters{});
    // SetAffinity changes the mask without logging, and CPUID now runs on processor 1, whose table
    // has leaf 5.
    machine.SetAffinity(AffinityMask::Single(1));
    EXPECT_EQ(machine.ExecuteCpuid(5, 0), (TCpuidRegisters{5, 5, 5, 5}));
    // CpuidCount counts every execution, including those that answered zero.
    EXPECT_EQ(machine.CpuidCount(), 3u);

    // With no processors at all, CPUID still answers zero and logs processor 0 as its target.
    SimulatedMachine empty({});
    EXPECT_EQ(empty.ExecuteCpuid(0, 0), TCpuidRegisters{});
    EXPECT_EQ(empty.Log(), std::vector<std::string>{"cpuid 0x00000000 on 0"});
}

TEST(SimulatedMachine, LogsEveryCallInOrder) {
    SimulatedMachine machine = ThreeProcessors();
    machine.SetAffinity(AffinityMask::Single(1));  // not logged
    machine.ReadAffinity();
    machine.WriteAffinity(AffinityMask::FirstN(2));
    machine.ExecuteCpuid(0x80000000, 0);
    machine.Yield();
    machine.ProcessorCount();
    machine.TickCount();
    machine.PerformanceFrequency();
    // The body runs between the begin and end entries, so calls made inside it are logged between
    // them.
    machine.RunTimeCritical([&] {
        machine.Sleep(200);
        machine.PerformanceCounter();
        machine.TimeStampCounter();
    });
    // Default clocks in this trace: ticks start at 0 and the performance frequency is 10 MHz, so
    // 200 ms reads 2,000,000. The time stamp counter reads 200,000,000, that is, one count per
    // nanosecond.
    EXPECT_EQ(machine.Log(),
              (std::vector<std::string>{"read mask 2", "set mask 3", "cpuid 0x80000000 on 0", "yield", "count 3",
                                        "ticks 0", "perf freq 10000000", "run time-critical", "sleep 200",
                                        "perf 2000000", "tsc 200000000", "end time-critical"}));
    // Only the CPUID entry is counted, although eleven other calls were logged.
    EXPECT_EQ(machine.CpuidCount(), 1u);
}

TEST(SimulatedMachine, WithoutTheAffinityServiceWritesChangeAndLogNothing) {
    SimulatedMachine machine = ThreeProcessors();
    // With the service off, CanSetAffinity is false and WriteAffinity becomes a no-op that adds no
    // log entry, not even for the refused write.
    machine.SetCanSetAffinity(false);
    EXPECT_FALSE(machine.CanSetAffinity());
    machine.WriteAffinity(AffinityMask::Single(2));
    EXPECT_EQ(machine.Affinity(), AffinityMask::FirstN(3));
    EXPECT_TRUE(machine.Log().empty());
}

TEST(SimulatedMachine, LoggingCanBeTurnedOff) {
    SimulatedMachine machine = ThreeProcessors();
    // Turning logging off stops the entries but not the effects: the write below still moves the
    // mask.
    machine.SetLogging(false);
    machine.TickCount();
    machine.ExecuteCpuid(0, 0);
    machine.WriteAffinity(AffinityMask::Single(1));
    EXPECT_TRUE(machine.Log().empty());
    EXPECT_EQ(machine.Affinity(), AffinityMask::Single(1));
}

// ---- the clock model ----

TEST(SimulatedMachine, SleepMovesEveryClock) {
    struct Case {
        int32_t overshoot;
        uint32_t sleep;
        uint64_t elapsedMs;
    };
    // Sleep adds the overshoot to the requested milliseconds and clamps the result at zero, so 200
    // - 500 elapses 0 ms rather than a negative time.
    const Case cases[] = {
        {0,    200, 200},
        {5,    200, 205},
        {-50,  200, 150},
        {-500, 200, 0  }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overshoot);
        SimulatedMachine machine = ThreeProcessors();
        // SetTickCount offsets only the tick counter. The performance and time stamp counters
        // still start from 0, so at 205 ms they read 2,050,000 and 205,000,000.
        machine.SetTickCount(1000);
        machine.SetSleepOvershoot(c.overshoot);
        machine.Sleep(c.sleep);
        EXPECT_EQ(machine.TickCount(), 1000 + c.elapsedMs);
        EXPECT_EQ(machine.PerformanceCounter(), c.elapsedMs * 10'000);
        EXPECT_EQ(machine.TimeStampCounter(), c.elapsedMs * 1'000'000);
    }
}

TEST(SimulatedMachine, TicksWrapAt32Bits) {
    SimulatedMachine machine = ThreeProcessors();
    machine.SetTickCount(0xFFFFFF00u);
    EXPECT_EQ(machine.TickCount(), 0xFFFFFF00u);
    // 0xFFFFFF00 + 0x200 = 0x100000100, which is cut to 32 bits and leaves 0x100.
    machine.Sleep(0x200);
    EXPECT_EQ(machine.TickCount(), 0x100u);
    // Setting the counter later counts from the virtual time reached.
    machine.SetTickCount(7);
    machine.Sleep(3);
    EXPECT_EQ(machine.TickCount(), 10u);
}

TEST(SimulatedMachine, EachTickReadAdvancesByTheStep) {
    SimulatedMachine machine = ThreeProcessors();
    // Each tick read returns the current time and then advances virtual time by the step. The
    // reads give 0, 10 and 20 and leave 30 ms elapsed.
    machine.SetTickStep(10);
    EXPECT_EQ(machine.TickCount(), 0u);
    EXPECT_EQ(machine.TickCount(), 10u);
    EXPECT_EQ(machine.TickCount(), 20u);
    EXPECT_EQ(machine.PerformanceCounter(), 300'000u);  // 30 ms at 10 MHz
    EXPECT_EQ(machine.PerformanceCounter(), 300'000u);  // other clocks do not advance it
}

TEST(SimulatedMachine, FrequenciesScaleWithoutOverflow) {
    SimulatedMachine machine = ThreeProcessors();
    machine.SetPerformanceFrequency(3'579'545);
    machine.SetTimeStampFrequency(5'000'000'000);
    machine.Sleep(10'000'000);  // 10^13 ns: times either frequency is beyond 64 bits
    EXPECT_EQ(machine.PerformanceFrequency(), 3'579'545u);
    // 10^7 ms at 3,579,545 Hz is 3,579,545 * 10^4 = 35,795,450,000 counts. At 5 GHz the stamp
    // gains 5 * 10^6 per ms, giving 5 * 10^13.
    EXPECT_EQ(machine.PerformanceCounter(), 35'795'450'000u);
    EXPECT_EQ(machine.TimeStampCounter(), 50'000'000'000'000u);
}

TEST(SimulatedMachine, QueuedReadingsComeFirstAndAreLogged) {
    SimulatedMachine machine = ThreeProcessors();
    machine.SetTickStep(10);
    machine.Sleep(1);
    // The sleep leaves virtual time at 1 ms. Queued readings come out in order before the model
    // answers and do not advance it, so the third tick read returns 1. Only that read adds the 10
    // ms step, which gives the later clock reads 11 ms.
    machine.QueueTickCounts({5, 4'000'000'000u});
    machine.QueuePerformanceCounts({42});
    machine.QueueTimeStamps({7, 8});
    EXPECT_EQ(machine.TickCount(), 5u);
    EXPECT_EQ(machine.TickCount(), 4'000'000'000u);
    EXPECT_EQ(machine.TickCount(), 1u);  // the model, untouched by queued readings
    EXPECT_EQ(machine.PerformanceCounter(), 42u);
    EXPECT_EQ(machine.PerformanceCounter(), 110'000u);  // 11 ms
    EXPECT_EQ(machine.TimeStampCounter(), 7u);
    EXPECT_EQ(machine.TimeStampCounter(), 8u);
    EXPECT_EQ(machine.TimeStampCounter(), 11'000'000u);
    EXPECT_EQ(machine.Log(), (std::vector<std::string>{"sleep 1", "ticks 5", "ticks 4000000000", "ticks 1", "perf 42",
                                                       "perf 110000", "tsc 7", "tsc 8", "tsc 11000000"}));
}

TEST(SimulatedMachine, RunTimeCriticalRunsInlineWhenSimulated) {
    SimulatedMachine machine = ThreeProcessors();
    std::thread::id ranOn;
    machine.RunTimeCritical([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(machine.Log(), (std::vector<std::string>{"run time-critical", "end time-critical"}));
}

TEST(SimulatedMachine, RealClocksGoToTheRealPlatform) {
    SimulatedMachine machine = ThreeProcessors();
    machine.SetTickCount(5);
    machine.SetPerformanceFrequency(1234);
    // Settings made before UseRealClocks do not reach the real clocks, so the frequency read below
    // is the real platform's, not 1234.
    machine.UseRealClocks();
    Platform& real = *RealPlatform();

    EXPECT_EQ(machine.PerformanceFrequency(), real.PerformanceFrequency());
    const uint64_t before = real.PerformanceCounter();
    // The machine's read falls between two reads of the real counter, which shows it comes from
    // the same real clock.
    const uint64_t during = machine.PerformanceCounter();
    machine.Sleep(1);  // a real sleep, so real time moves
    const uint64_t after = real.PerformanceCounter();
    EXPECT_LE(before, during);
    EXPECT_LT(during, after);

    // Queued readings still come before the real clock.
    machine.QueuePerformanceCounts({3});
    EXPECT_EQ(machine.PerformanceCounter(), 3u);

    std::thread::id ranOn;
    machine.RunTimeCritical([&] {
        ranOn = std::this_thread::get_id();
        // CPUID inside the body still reaches the simulated tables and is logged between the begin
        // and end entries.
        machine.ExecuteCpuid(0, 0);
    });
    // With real clocks the body runs on a thread other than the caller's.
    EXPECT_NE(ranOn, std::this_thread::get_id());
    const std::vector<std::string>& log = machine.Log();
    // The seven entries are: the frequency, the real counter read, the sleep, the queued read,
    // then begin, CPUID and end. Entry 1 holds a real value, so it is not compared.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], "perf freq 1000000000");
    EXPECT_EQ(log[2], "sleep 1");
    EXPECT_EQ(log[3], "perf 3");
    EXPECT_EQ(log[4], "run time-critical");
    EXPECT_EQ(log[5], "cpuid 0x00000000 on 0");
    EXPECT_EQ(log[6], "end time-critical");
}

}  // namespace
}  // namespace kv
