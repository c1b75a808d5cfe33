/*
 * Drives the SpeedTest sequence against a fake host that logs each request in order. StartClick
 * turns on the pass and animation timers, and each PassTimer grows the bar by a tenth of the
 * progress width. The tenth pass stops both timers, creates the result screen, measures the rate
 * of the cycle counter against the tick counter, sets the speed and real clock, shows the screen
 * modally and releases it. MeasureClockRate is also tested alone over fake counters that start
 * near their wrap points.
 */
#include "app/SpeedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/app/FakeCounters.h"

namespace pulsimo {
namespace {

using fakes::FakeCounters;

// Records what the sequence asks of its window, in order.
class FakeHost final : public SpeedTestHost {
public:
    // The calls the sequence makes to the host, in order, for tests that check sequencing.
    std::vector<std::string> log;
    bool passOn = false;
    bool animOn = false;
    int width = 283;
    int frameShown = -1;
    int resultsCreated = 0;
    // A tick step of 15625 µs makes each tick 15.625 ms apart.
    FakeCounters counters{.tickStepMicroseconds = 15625};

    void SetTimerEnabled(Timer timer, bool enabled) override {
        (timer == Timer::Pass ? passOn : animOn) = enabled;
        log.push_back(std::string(timer == Timer::Pass ? "pass" : "anim") + (enabled ? " on" : " off"));
    }
    int ProgressWidth() const override { return width; }
    void RepaintProgress() override { log.push_back("repaint"); }
    void ShowSmileFrame(int frame) override {
        frameShown = frame;
        log.push_back("frame " + std::to_string(frame));
    }
    std::unique_ptr<ResultScreen> CreateResultScreen() override;
    // Back-to-back tick reads log a single "tick", so a polling loop shows as one entry per wait.
    uint32_t TickCount() override {
        if (log.empty() || log.back() != "tick") log.push_back("tick");
        return counters.Tick();
    }
    uint64_t TimeStampCounter() override {
        log.push_back("tsc");
        return counters.Cycles();
    }
    RealClock MeasureRealClock() override {
        log.push_back("measure real clock");
        return {3652, "chain", true, ""};
    }
};

class FakeResult final : public ResultScreen {
public:
    // Creation and destruction are logged so the test sees the screen released after the modal
    // show.
    explicit FakeResult(FakeHost& host) : host_(host) { host_.log.push_back("create result"); }
    ~FakeResult() override { host_.log.push_back("release result"); }
    void SetSpeed(double mhz) override {
        char text[64];
        // Three decimals make the expected "speed 2953.125" exact.
        std::snprintf(text, sizeof text, "speed %.3f", mhz);
        host_.log.push_back(text);
    }
    void SetRealClock(const RealClock& clock) override {
        host_.log.push_back("real clock " + std::to_string(clock.mhz) + " " + clock.method +
                            (clock.uncertain ? " uncertain" : ""));
    }
    void ShowModal() override { host_.log.push_back("show modal"); }

private:
    FakeHost& host_;
};

std::unique_ptr<ResultScreen> FakeHost::CreateResultScreen() {
    ++resultsCreated;
    return std::make_unique<FakeResult>(*this);
}

// Pass n sets the width to n times 283 over 10, truncated: pass 3 gives 84 (from 84.9) and pass 7
// gives 198 (from 198.1).
TEST(SpeedTest, TenPassesGrowTheBarByTenthsOf283Pixels) {
    FakeHost host;
    SpeedTest test(host);
    test.StartClick();
    std::vector<int> widths;
    for (int pass = 0; pass < 10; ++pass) {
        test.PassTimer();
        widths.push_back(test.BarWidth());
    }
    EXPECT_EQ(widths, (std::vector<int>{28, 56, 84, 113, 141, 169, 198, 226, 254, 283}));
    EXPECT_EQ(host.resultsCreated, 1);
}

TEST(SpeedTest, PaintFillsFromTheLeftEdgeToTheBarWidth) {
    FakeHost host;
    SpeedTest test(host);
    test.StartClick();
    // The given height 38 comes back as the last field and the bar width as the third, starting at
    // 0 before any pass.
    EXPECT_EQ(test.PaintRect(38), (BarRect{0, 0, 0, 38}));
    for (int pass = 0; pass < 3; ++pass) test.PassTimer();
    EXPECT_EQ(test.PaintRect(38), (BarRect{0, 0, 84, 38}));
}

// The first tick shows frame 1. The frame is not reset by a new start, so after 1, 0, 1 the next
// test's first tick shows 0.
TEST(SpeedTest, AnimationAlternatesFromImageOneAndKeepsItsFrameAcrossTests) {
    FakeHost host;
    SpeedTest test(host);
    test.StartClick();
    std::vector<int> frames;
    for (int tick = 0; tick < 3; ++tick) {
        test.AnimTimer();
        frames.push_back(host.frameShown);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 0, 1}));
    for (int pass = 0; pass < 10; ++pass) test.PassTimer();
    test.StartClick();
    test.AnimTimer();
    EXPECT_EQ(host.frameShown, 0);
}

// After four passes the bar is 113 wide. A restart sets the count to 0 but leaves 113 until the
// next pass draws 28, and a full ten passes are then needed before a result appears.
TEST(SpeedTest, StartDuringATestRewindsTheCountButLeavesTheBarUntilTheNextPass) {
    FakeHost host;
    SpeedTest test(host);
    test.StartClick();
    for (int pass = 0; pass < 4; ++pass) test.PassTimer();
    test.StartClick();
    EXPECT_EQ(test.PassCount(), 0);
    EXPECT_EQ(test.BarWidth(), 113);
    EXPECT_TRUE(host.passOn && host.animOn);
    test.PassTimer();
    EXPECT_EQ(test.BarWidth(), 28);
    for (int pass = 0; pass < 8; ++pass) test.PassTimer();
    EXPECT_EQ(host.resultsCreated, 0);
    test.PassTimer();
    EXPECT_EQ(host.resultsCreated, 1);
}

// On the last pass both timers stop before the result screen exists, so no tick can fire while the
// counters are measured.
TEST(SpeedTest, TheLastPassStopsBothTimersBeforeTheResultScreenExists) {
    FakeHost host;
    SpeedTest test(host);
    test.StartClick();
    for (int pass = 0; pass < 9; ++pass) test.PassTimer();
    host.log.clear();
    test.PassTimer();
    // The effective clock is measured after the counter's second, not during it.
    const std::vector<std::string> expected{"repaint",
                                            "anim off",
                                            "pass off",
                                            "create result",
                                            "tick",
                                            "tsc",
                                            "tick",
                                            "tsc",
                                            "speed 2953.125",
                                            "measure real clock",
                                            "real clock 3652 chain uncertain",
                                            "show modal",
                                            "release result"};
    EXPECT_EQ(host.log, expected);
    EXPECT_FALSE(host.passOn);
    EXPECT_FALSE(host.animOn);
}

TEST(SpeedTest, StartEnablesThePassTimerThenTheAnimationTimer) {
    FakeHost host;
    SpeedTest test(host);
    test.StartClick();
    EXPECT_EQ(host.log, (std::vector<std::string>{"pass on", "anim on"}));
}

struct MeasureRow {
    const char* name;
    uint32_t firstTick;
    uint64_t tickStepMicroseconds;
    uint64_t mhz;
    uint64_t firstCycle;
    double expected;
};

class MeasureClockRateTest : public ::testing::TestWithParam<MeasureRow> {};

// Each row starts the fake counters at the given tick and cycle values and expects the exact rate
// in MHz.
TEST_P(MeasureClockRateTest, CountsCyclesFromTheEdgeToOneSecondAfterTheReadingBeforeIt) {
    const MeasureRow& row = GetParam();
    FakeCounters counters{row.firstTick, row.tickStepMicroseconds, row.mhz, row.firstCycle};
    const double mhz = MeasureClockRate([&] { return counters.Tick(); }, [&] { return counters.Cycles(); });
    EXPECT_EQ(mhz, row.expected);
}

// With a 15.625 ms tick the reads lie 984.375 ms apart; with a 1 ms tick 999 ms.
INSTANTIATE_TEST_SUITE_P(
    Rows, MeasureClockRateTest,
    ::testing::Values(MeasureRow{"Tick15_6ms", 0, 15625, 3000, 0, 2953.125},
                      MeasureRow{"Tick1ms", 0, 1000, 3000, 0, 2997.0},
                      MeasureRow{"Tick15_6msAt750MHz", 1000, 15625, 750, 0, 738.28125},
                      MeasureRow{"TickWrapsDuringTheSecond", 0xFFFFFE00u, 1000, 3000, 0, 2997.0},
                      MeasureRow{"TickWrapsAtTheEdge", 0xFFFFFFFFu, 1000, 3000, 0, 2997.0},
                      MeasureRow{"HugeCountsSubtractedWhole", 0, 1000, 3000, (uint64_t{1} << 60) + 1, 2997.0},
                      MeasureRow{"CycleCounterWraps", 0, 1000, 3000, ~uint64_t{0} - 4000000, 2997.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The tick starts 256 below its wrap. The fake's time must end between 1000000 and 1000001, so the
// wait neither stops early across the wrap nor runs on.
TEST(MeasureClockRate, WaitsAtLeastOneSecondOfTicksAfterTheFirstReading) {
    FakeCounters counters{0xFFFFFF00u, 15625, 1, 0};
    MeasureClockRate([&] { return counters.Tick(); }, [&] { return counters.Cycles(); });
    EXPECT_GE(counters.now, 1000000u);
    EXPECT_LT(counters.now, 1000002u);
}

}  // namespace
}  // namespace pulsimo
