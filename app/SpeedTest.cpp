/*
 * Drives the speed test through its host. StartClick resets the pass count and enables both
 * timers, each pass tick widens the bar, and the tenth pass stops both timers and shows the
 * result. The result screen is created before the one-second measurement, so gathering the
 * submission values does not fall inside the timed second.
 */
#include "app/SpeedTest.h"

namespace pulsimo {

void SpeedTest::StartClick() {
    passCount_ = 0;
    host_.SetTimerEnabled(SpeedTestHost::Timer::Pass, true);
    host_.SetTimerEnabled(SpeedTestHost::Timer::Anim, true);
}

void SpeedTest::PassTimer() {
    ++passCount_;
    // Truncated toward zero: pass 3 of 10 on a 40-wide bar gives 12.
    barWidth_ = static_cast<int32_t>(static_cast<double>(passCount_) / kPasses * host_.ProgressWidth());
    host_.RepaintProgress();
    // Equality works only because StartClick reset the count to 0.
    if (passCount_ == kPasses) {
        host_.SetTimerEnabled(SpeedTestHost::Timer::Anim, false);
        host_.SetTimerEnabled(SpeedTestHost::Timer::Pass, false);
        ShowSpeedResult();
    }
}

void SpeedTest::AnimTimer() {
    smileFrame_ = smileFrame_ == 0 ? 1 : 0;
    host_.ShowSmileFrame(smileFrame_);
}

double SpeedTest::MeasureClockRate() {
    return pulsimo::MeasureClockRate([this] { return host_.TickCount(); }, [this] { return host_.TimeStampCounter(); });
}

void SpeedTest::ShowSpeedResult() {
    std::unique_ptr<ResultScreen> screen = host_.CreateResultScreen();
    const double speed = MeasureClockRate();
    screen->SetSpeed(speed);
    screen->SetRealClock(host_.MeasureRealClock());
    screen->ShowModal();
}

double MeasureClockRate(const std::function<uint32_t()>& tickCount, const std::function<uint64_t()>& timeStampCounter) {
    const uint32_t t0 = tickCount();
    // Waits for a tick edge so that the counted second starts on a tick boundary.
    while (tickCount() == t0) {
    }
    const uint64_t c0 = timeStampCounter();
    // The unsigned difference stays correct when the tick count wraps past 2^32.
    while (static_cast<uint32_t>(tickCount() - t0) < 1000u) {
    }
    const uint64_t c1 = timeStampCounter();
    // Cycles over one second, divided by a million, give MHz: 3,600,000,000 cycles read as 3600.
    return static_cast<double>(c1 - c0) / 1000000.0;
}

}  // namespace pulsimo
