/*
 * Tests MeasureEffectiveClocks against a simulated two-processor machine whose single-core and
 * all-core clocks are known, checking which method each processor's figure comes from and the
 * reasons given for passing over the others. TwoCores builds the machine, BothCores builds the
 * request, and the machine's log of bindings, counter reads and chains lets each test check where
 * and in what order the work ran. The cases cover which counters are offered and whether they
 * advance, the processor design, the multiplication latency and whether threads can be bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kvCpu40/EffectiveClock.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/support/Machines.h"

namespace kv {
namespace {

using Counter = SimulatedMachine::Counter;

// Converts the MHz figures the tests read into the Hz that SetCoreClock takes.
constexpr uint64_t kMHz = 1'000'000;

// Sets only the maker and family; every other identity field keeps its default.
Identity Design(Maker maker, uint32_t family) {
    Identity identity;
    identity.maker = maker;
    identity.signature.family = family;
    return identity;
}

// Two processors: 0 runs at 3000 MHz alone and 2800 MHz with both busy, 1 at 2000 and 1900.
std::shared_ptr<SimulatedMachine> TwoCores() {
    // The callback gives each processor's leaf 0 the same entry and ignores the processor index it
    // is passed.
    auto machine = UseMachine(2, [](LeafTable& leaves, uint32_t) { leaves[0] = {1, 0, 0, 0}; });
    machine->SetCoreClock(0, 3000 * kMHz, 2800 * kMHz);
    machine->SetCoreClock(1, 2000 * kMHz, 1900 * kMHz);
    return machine;
}

// The fields are the targets with their designs, the all-core list and 200. Three intervals of 200
// make the 0.6 s the timing test expects, which bears out that 200 is milliseconds per interval.
ClockRequest BothCores(const Identity& design = Design(Maker::Amd, 25)) {
    return {
        {{0, design}, {1, design}},
        {0,           1          },
        200
    };
}

// Matches a whole log entry; LoggedLike below matches only a prefix and a suffix.
bool Logged(const SimulatedMachine& machine, const std::string& entry) {
    return std::find(machine.Log().begin(), machine.Log().end(), entry) != machine.Log().end();
}

// Whether an entry starts with start and ends with end.
bool LoggedLike(const SimulatedMachine& machine, const std::string& start, const std::string& end) {
    return std::any_of(machine.Log().begin(), machine.Log().end(),
                       [&](const std::string& entry) { return entry.starts_with(start) && entry.ends_with(end); });
}

TEST(EffectiveClock, EachMethodCountsTheCoresClockAloneAndWithAllCoresBusy) {
    struct Case {
        const char* name;
        std::vector<std::pair<Counter, bool>> offered;  // counter, whether it advances
        ClockMethod method;
        const char* used;  // the start of a log entry of the method on processor 1
        std::vector<std::string> why;
    };
    // Methods are tried in this order: cycle counter, then APERF, then the chain. An offered
    // counter that does not advance is passed over like an absent one, but with a different
    // reason. For example, a ThreadCycles counter that does not advance gives APERF with "the
    // cycle counter did not count".
    const Case cases[] = {
        {"cycle counter",
         {{Counter::ThreadCycles, true}, {Counter::Aperf, true}},
         ClockMethod::Cycles,
         "read cycles on 1",                                                                                                 {}                                                        },
        {"APERF",                                           {{Counter::Aperf, true}}, ClockMethod::Aperf, "read aperf on 1", {"offers no cycle counter"}                               },
        {"APERF after a cycle counter that does not count",
         {{Counter::ThreadCycles, false}, {Counter::Aperf, true}},
         ClockMethod::Aperf,
         "read aperf on 1",                                                                                                  {"the cycle counter did not count"}                       },
        {"chain",                                           {},                       ClockMethod::Chain, "chain multiply",  {"offers no cycle counter", "offers no APERF"}            },
        {"chain after counters that do not count",
         {{Counter::ThreadCycles, false}, {Counter::Aperf, false}},
         ClockMethod::Chain,
         "chain multiply",                                                                                                   {"the cycle counter did not count", "APERF did not count"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = TwoCores();
        for (const auto& [counter, advances] : c.offered) machine->OfferCounter(counter, advances);
        const std::vector<ProcessorClock> clocks = MeasureEffectiveClocks(BothCores());
        ASSERT_EQ(clocks.size(), 2u);
        // The tolerance uses integer division: 3000/500 allows 6 MHz and 1900/500 allows 3, about
        // 0.2 %.
        const uint32_t alone[] = {3000, 2000}, all[] = {2800, 1900};
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(clocks[p].processor, p);
            EXPECT_EQ(clocks[p].method, c.method);
            EXPECT_NEAR(clocks[p].aloneMHz, alone[p], alone[p] / 500);
            EXPECT_NEAR(clocks[p].allMHz, all[p], all[p] / 500);
            EXPECT_FALSE(clocks[p].uncertain);
            // Each expected reason need only appear somewhere in why, so why may hold more text.
            for (const std::string& reason : c.why) EXPECT_NE(clocks[p].why.find(reason), std::string::npos) << reason;
            // With no reasons expected, why must be exactly empty, not merely lack them.
            if (c.why.empty()) {
                EXPECT_EQ(clocks[p].why, "");
            }
        }
        // Checks that the chosen method actually read processor 1, not only processor 0.
        EXPECT_TRUE(LoggedLike(*machine, c.used, " on 1"));
        // Only the chain measures a multiplication: at 3000 MHz it takes 3 cycles and gives about
        // 3000 MHz. Other methods leave multiplyMHz at 0.
        if (c.method == ClockMethod::Chain) {
            EXPECT_EQ(clocks[0].multiplyLatency, 3u);
            EXPECT_NEAR(clocks[0].multiplyMHz, 3000, 6);
        } else {
            EXPECT_EQ(clocks[0].multiplyMHz, 0u);
        }
    }
}

// Each processor alone for about 200 ms, one after the other, then one interval of both:
// every chain runs on the processor measured, and the all-core interval's chains start
// from the same moment.
TEST(EffectiveClock, ProcessorsAreMeasuredAloneInTurnThenTogetherInBoundedTime) {
    auto machine = TwoCores();
    const uint64_t start = machine->PerformanceCounter();
    MeasureEffectiveClocks(BothCores());
    // The test treats the performance counter as ticking 1e7 times a second.
    const double seconds = static_cast<double>(machine->PerformanceCounter() - start) / 1e7;
    EXPECT_GE(seconds, 0.6);
    // Three 200 ms intervals, with at most 10 ms over.
    EXPECT_LE(seconds, 0.61);

    std::vector<std::string> order;
    uint32_t boundTo = 0;
    bool misplaced = false;
    for (const std::string& entry : machine->Log()) {
        if (entry.starts_with("run bound ")) {
            order.push_back(entry);
            // The all-core binding maps to 0 here, but no chain is checked after it because of the
            // size test below.
            boundTo = entry == "run bound 1" ? 1 : 0;
        } else if (entry.starts_with("chain ") && order.size() < 3) {
            misplaced = misplaced || !entry.ends_with(" on " + std::to_string(boundTo));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"run bound 0", "run bound 1", "run bound 0,1"}));
    EXPECT_FALSE(misplaced);
}

TEST(EffectiveClock, AChainFigureIsUncertainWhereTheMultiplicationsDisagreeByMoreThanTwoPercent) {
    struct Case {
        double multiplyLatency;  // the simulated cycles of a multiplication
        uint32_t latency;        // the whole cycles it is taken to be
        bool uncertain;
    };
    // The latency is rounded to whole cycles. A figure more than 2 % off that whole number, such
    // as 3.1 (3.3 %), is uncertain. So are 1 and 6 cycles even when exact, while 3, 4 and 5 are
    // accepted.
    const Case cases[] = {
        {3.0,  3, false},
        {3.05, 3, false}, // 1.7 % slower than 3 cycles
        {2.95, 3, false},
        {3.1,  3, true }, // 3.3 %
        {2.9,  3, true },
        {4.0,  4, false},
        {5.0,  5, false},
        {1.0,  1, true }, // no multiplier of one cycle exists: the additions are not what they seem
        {6.0,  6, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplyLatency);
        auto machine = TwoCores();
        machine->SetChainLatency(ChainKind::Multiply, c.multiplyLatency);
        const ProcessorClock clock = MeasureEffectiveClocks(BothCores())[0];
        EXPECT_EQ(clock.method, ClockMethod::Chain);
        // The clock figure stays near 3000 whatever the multiplication latency, so only the
        // latency and the uncertain flag reflect it.
        EXPECT_NEAR(clock.aloneMHz, 3000, 6);
        EXPECT_EQ(clock.multiplyLatency, c.latency);
        EXPECT_EQ(clock.uncertain, c.uncertain);
    }
}

TEST(EffectiveClock, TheChainServesOnlyCoresWhoseAdditionsTakeACycle) {
    struct Case {
        const char* name;
        Identity design;
        bool cycleCounter;
        ClockMethod method;
        const char* why;
    };
    // NetBurst, family 5 and Transmeta designs get no chain. NetBurst still gets the cycle counter
    // when one is offered. AMD family 15, Intel family 6 and an unknown maker's family 6 fall back
    // to the chain.
    const Case cases[] = {
        {"NetBurst",                      Design(Maker::Intel,     15), false, ClockMethod::None,   "NetBurst"        },
        {"NetBurst with a cycle counter", Design(Maker::Intel,     15), true,  ClockMethod::Cycles, ""                },
        {"K8, AMD's family 15",           Design(Maker::Amd,       15), false, ClockMethod::Chain,  "no APERF"        },
        {"P6",                            Design(Maker::Intel,     6),  false, ClockMethod::Chain,  "no APERF"        },
        {"Pentium",                       Design(Maker::Intel,     5),  false, ClockMethod::None,   "family 5"        },
        {"Efficeon",                      Design(Maker::Transmeta, 15), false, ClockMethod::None,   "code-morphing"   },
        {"an unknown maker's family 6",   Design(Maker::Unknown,   6),  false, ClockMethod::Chain,  "no cycle counter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = TwoCores();
        if (c.cycleCounter) machine->OfferCounter(Counter::ThreadCycles);
        const std::vector<ProcessorClock> clocks = MeasureEffectiveClocks(BothCores(c.design));
        EXPECT_EQ(clocks[0].method, c.method);
        // An empty expected reason always matches, since find("") returns 0.
        EXPECT_NE(clocks[0].why.find(c.why), std::string::npos) << clocks[0].why;
        // With no method, both figures are 0 and why holds a reason for every method, not only the
        // design's.
        if (c.method == ClockMethod::None) {
            EXPECT_EQ(clocks[0].aloneMHz, 0u);
            EXPECT_EQ(clocks[0].allMHz, 0u);
            // Every method's reason is given.
            EXPECT_NE(clocks[0].why.find("no cycle counter"), std::string::npos);
            EXPECT_NE(clocks[0].why.find("no APERF"), std::string::npos);
        }
    }
}

TEST(EffectiveClock, APlatformThatCannotBindThreadsMeasuresNothing) {
    auto machine = TwoCores();
    // Binding fails even though a counter is offered, so the counter's availability must not
    // matter.
    machine->SetCanBindThreads(false);
    machine->OfferCounter(Counter::ThreadCycles);
    for (const ProcessorClock& clock : MeasureEffectiveClocks(BothCores())) {
        EXPECT_EQ(clock.method, ClockMethod::None);
        EXPECT_EQ(clock.aloneMHz, 0u);
        // The binding reason is the whole of why, with no per-method reasons.
        EXPECT_EQ(clock.why, "a thread cannot be bound to processor " + std::to_string(clock.processor));
    }
    EXPECT_FALSE(Logged(*machine, "open cycles on 0"));
    EXPECT_FALSE(Logged(*machine, "run bound 0,1")) << "no all-core interval without a processor to bind";
}

// Without an all-core list, only the single-core figures are taken; an all-core interval
// keeps every listed processor busy, measured or not.
TEST(EffectiveClock, TheAllCoreIntervalLoadsEveryListedProcessor) {
    auto machine = TwoCores();
    // Processor 0 is the only target and the all-core list is empty.
    ClockRequest request{{{0, Design(Maker::Amd, 25)}}, {}, 200};
    ProcessorClock clock = MeasureEffectiveClocks(request)[0];
    EXPECT_NEAR(clock.aloneMHz, 3000, 6);
    EXPECT_EQ(clock.allMHz, 0u);
    EXPECT_FALSE(Logged(*machine, "run bound 0,1"));

    // Clears the log so the next checks see only the second measurement.
    machine->ClearLog();
    // Processor 1 is loaded in the all-core interval even though no figure is asked for it.
    request.allCores = {0, 1};
    clock = MeasureEffectiveClocks(request)[0];
    EXPECT_NEAR(clock.allMHz, 2800, 6);  // the loaded clock: processor 1 was busy too
    EXPECT_TRUE(Logged(*machine, "run bound 0,1"));

    // A processor no thread can be bound to is left out of the interval, the others not.
    machine->ClearLog();
    // The machine has two processors, so no thread can be bound to processor 5.
    request.targets.push_back({5, Design(Maker::Amd, 25)});
    request.allCores = {0, 1, 5};
    const std::vector<ProcessorClock> clocks = MeasureEffectiveClocks(request);
    EXPECT_EQ(clocks[1].method, ClockMethod::None);
    EXPECT_EQ(clocks[1].why, "a thread cannot be bound to processor 5");
    EXPECT_NEAR(clocks[0].allMHz, 2800, 6);
    EXPECT_TRUE(Logged(*machine, "run bound 0,1"));
    // Shows that work ran on processor 1, though it is neither a target nor left out.
    const auto onOne = std::count_if(machine->Log().begin(), machine->Log().end(),
                                     [](const std::string& entry) { return entry.ends_with("on 1"); });
    EXPECT_GT(onOne, 0);
}

}  // namespace
}  // namespace kv
