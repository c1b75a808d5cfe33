// The speed test of the main window: ten progress passes with a two-frame animation,
// then the one-second clock measurement, the effective clock and the result screen. No toolkit here: a host
// runs the two timers, paints, shows frames and supplies the two counters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/RealClock.h"

namespace pulsimo {

// The result screen as the test sees it.
class ResultScreen {
public:
    virtual ~ResultScreen() = default;  // releases the screen
    virtual void SetSpeed(double mhz) = 0;
    // The effective clock, shown apart from the speed; the submission does not carry it.
    virtual void SetRealClock(const RealClock& clock) = 0;
    virtual void ShowModal() = 0;  // returns when the user has closed it
};

// What the test needs of its window and of the machine.
class SpeedTestHost {
public:
    enum class Timer { Pass, Anim };

    virtual ~SpeedTestHost() = default;
    // Enabling a running timer leaves its period as it is.
    virtual void SetTimerEnabled(Timer timer, bool enabled) = 0;
    virtual int ProgressWidth() const = 0;
    virtual void RepaintProgress() = 0;  // at once
    virtual void ShowSmileFrame(int frame) = 0;
    // Creating the screen gathers the submission values before it returns.
    virtual std::unique_ptr<ResultScreen> CreateResultScreen() = 0;
    virtual uint32_t TickCount() = 0;  // milliseconds, wraps at 2^32
    virtual uint64_t TimeStampCounter() = 0;
    virtual RealClock MeasureRealClock() = 0;  // about 200 ms
};

struct BarRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const BarRect&, const BarRect&) = default;
};

class SpeedTest {
public:
    static constexpr int kPasses = 10;
    static constexpr int kPassIntervalMs = 300;
    static constexpr int kAnimIntervalMs = 180;

    explicit SpeedTest(SpeedTestHost& host) : host_(host) {}

    void StartClick();  // "&Test My Speed!"
    void PassTimer();
    void AnimTimer();
    // The rectangle the paint handler fills in pure blue; the rest stays black.
    BarRect PaintRect(int progressHeight) const { return {0, 0, barWidth_, progressHeight}; }
    double MeasureClockRate();
    void ShowSpeedResult();

    int PassCount() const { return passCount_; }
    int BarWidth() const { return barWidth_; }
    int SmileFrame() const { return smileFrame_; }

private:
    SpeedTestHost& host_;
    int32_t passCount_ = 0;
    int32_t barWidth_ = 0;
    int32_t smileFrame_ = 0;
};

// Counts time-stamp-counter cycles over 1000 ms of the tick counter, the second counted
// from the reading taken before the first tick edge. Result in MHz, unrounded.
double MeasureClockRate(const std::function<uint32_t()>& tickCount, const std::function<uint64_t()>& timeStampCounter);

}  // namespace pulsimo
