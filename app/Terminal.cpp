/*
 * Runs the speed test in a terminal instead of a window. TerminalHost keeps each timer as a due
 * time on a TerminalClock, and RunInTerminal's loop sleeps to whichever is due first and fires it
 * until both are off. Progress is drawn as a text bar, and TerminalResult prints speed, clocks,
 * facts and the submission address in one wrapped block. NoDisplay and PlatformsToTry inspect the
 * given display and session strings to build the toolkit's platform list.
 */
#include "app/Terminal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "app/Addresses.h"
#include "app/SpeedResult.h"
#include "app/SpeedTest.h"

namespace pulsimo {

namespace {

// The bar's columns: at most 40, fewer where the terminal is narrow (the line around the
// bar takes 12 more), never fewer than 10.
int BarColumns(size_t width) { return static_cast<int>(std::clamp<size_t>(width > 12 ? width - 12 : 0, 10, 40)); }

// The column a labelled line's value begins in ("Speed:           1998.0 MHz").
constexpr size_t kValueColumn = 17;

// Real time from the steady clock, in milliseconds, for the terminal loop.
class SteadyTerminalClock final : public TerminalClock {
public:
    int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void SleepUntil(int64_t ms) override {
        const int64_t wait = ms - NowMs();
        // A deadline already past returns at once.
        if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
};

// Collects the speed and effective clock, then prints everything only when ShowModal runs.
class TerminalResult final : public ResultScreen {
public:
    TerminalResult(std::ostream& out, const TerminalServices& services)
        : out_(out), services_(services), result_(services.gather, services.decimalSeparator) {}

    void SetSpeed(double mhz) override { result_.SetSpeed(mhz); }
    void SetRealClock(const RealClock& clock) override { realClock_ = clock; }

    void ShowModal() override {
        const ProcessorFacts& facts = result_.Facts();
        const std::string text =
            "\n"
            "Speed:           " +
            result_.SpeedText() + "\n" + "                 " + result_.TipText() + "\n" +
            "Effective clock: " + RealClockText(realClock_) + "\n" + "                 " +
            RealSpeedSentence(realClock_, result_.Speed()) + "\n\n" + "Processor:       " + facts.cpuDesc + "\n" +
            "Vendor:          " + facts.vendorName + "\n" + "Family:          " + facts.family + "\n" +
            "Published speed: " + facts.speedPub + "\n" + "Machine:         " + facts.machineId + "\n\n" +
            "Submit your score at:\n" + ScoreSubmissionAddress(services_.baseAddress, facts, result_.Speed()) + "\n";
        out_ << common::WrapWords(text, services_.width, kValueColumn);
        out_.flush();
    }

private:
    std::ostream& out_;
    const TerminalServices& services_;
    SpeedResult result_;
    RealClock realClock_;
};

// Stands in for the main window, with simulated timers and a text progress bar.
class TerminalHost final : public SpeedTestHost {
public:
    TerminalHost(std::ostream& out, bool interactive, const TerminalServices& services)
        : out_(out),
          interactive_(interactive),
          services_(services),
          clock_(*services.clock),
          barColumns_(BarColumns(services.width)) {}

    void Attach(const SpeedTest* test) { test_ = test; }

    void SetTimerEnabled(Timer timer, bool enabled) override {
        // An empty optional means the timer is off; otherwise it holds the next due time.
        std::optional<int64_t>& due = timer == Timer::Pass ? passDue_ : animDue_;
        const int interval = timer == Timer::Pass ? SpeedTest::kPassIntervalMs : SpeedTest::kAnimIntervalMs;
        if (!enabled)
            due.reset();
        else if (!due)
            due = clock_.NowMs() + interval;
    }
    int ProgressWidth() const override { return barColumns_; }
    void RepaintProgress() override {
        // Before Attach, an empty bar at 0 % is drawn.
        const int filled = test_ ? test_->BarWidth() : 0;
        const int percent = test_ ? test_->PassCount() * 100 / SpeedTest::kPasses : 0;
        std::string line;
        line.reserve(static_cast<size_t>(barColumns_) + 8);
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(barColumns_ - filled), '.');
        line += "] ";
        const std::string digits = std::to_string(percent);
        // Pads the percent to three characters: "30" becomes " 30".
        line.append(3 - std::min<size_t>(3, digits.size()), ' ');
        line += digits;
        line += '%';
        if (interactive_) {
            // The carriage return redraws the same line with the current smile frame; the line
            // ends only at 100 %.
            out_ << "\r" << line << (frame_ == 0 ? "  :-)" : "  :-D");
            if (percent == 100) out_ << "\n";
        } else {
            // Without a terminal, each repaint is a line of its own and no smile is drawn.
            out_ << line << "\n";
        }
        out_.flush();
    }
    void ShowSmileFrame(int frame) override {
        frame_ = frame;
        // Redraws only between the first and the last pass, so no smile appears before the bar or
        // after its final line.
        if (interactive_ && test_ && test_->PassCount() > 0 && test_->PassCount() < SpeedTest::kPasses)
            RepaintProgress();
    }
    std::unique_ptr<ResultScreen> CreateResultScreen() override {
        out_ << "Measuring..."
             << "\n";
        out_.flush();
        return std::make_unique<TerminalResult>(out_, services_);
    }
    uint32_t TickCount() override { return services_.tickCount(); }
    uint64_t TimeStampCounter() override { return services_.timeStampCounter(); }
    // Without the service, a default RealClock (mhz 0) prints as not measured.
    RealClock MeasureRealClock() override { return services_.realClock ? services_.realClock() : RealClock{}; }

    // Fires the timer that is due first; false when no timer runs or the output failed.
    bool RunNextTimer(SpeedTest& test) {
        // A failed stream ends the loop as surely as no running timer does.
        if (!out_ || (!passDue_ && !animDue_)) return false;
        // On a tie, the pass timer fires first.
        const bool pass = passDue_ && (!animDue_ || *passDue_ <= *animDue_);
        std::optional<int64_t>& due = pass ? passDue_ : animDue_;
        clock_.SleepUntil(*due);
        *due += pass ? SpeedTest::kPassIntervalMs : SpeedTest::kAnimIntervalMs;
        if (pass)
            test.PassTimer();
        else
            test.AnimTimer();
        return true;
    }

private:
    std::ostream& out_;
    bool interactive_;
    const TerminalServices& services_;
    TerminalClock& clock_;
    const SpeedTest* test_ = nullptr;
    std::optional<int64_t> passDue_;
    std::optional<int64_t> animDue_;
    int frame_ = 0;
    const int barColumns_;
};

}  // namespace

// One shared clock, built on first use.
TerminalClock& SteadyClock() {
    static SteadyTerminalClock clock;
    return clock;
}

bool NoDisplay(const char* display, const char* waylandDisplay) {
    // True only when both strings are null or empty.
    return (!display || !*display) && (!waylandDisplay || !*waylandDisplay);
}

PlatformList PlatformsToTry(const char* qtPlatform, const char* sessionType, const char* currentDesktop) {
    const std::string given = qtPlatform ? qtPlatform : "";
    if (!given.empty()) {
        const std::string padded = ";" + given + ";";
        // A list that already names minimal is returned as given with false; otherwise ";minimal"
        // is appended, so "xcb" becomes "xcb;minimal" with true.
        if (padded.find(";minimal;") != std::string::npos) return {given, false};
        return {given + ";minimal", true};
    }
    std::string desktop = currentDesktop ? currentDesktop : "";
    std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool wayland =
        sessionType && std::string_view(sessionType) == "wayland" && desktop.find("gnome") == std::string::npos;
    return {wayland ? "wayland;xcb;minimal" : "xcb;minimal", true};
}

int RunInTerminal(std::ostream& out, bool interactive, const TerminalServices& given) {
    TerminalServices services = given;
    if (!services.clock) services.clock = &SteadyClock();
    // Cleared so that an error number found after a failed write more likely comes from this run.
    errno = 0;
    out << common::WrapWords(
        "Brixel Soft Pulsimo\n"
        "Test the REAL speed of your CPU\n"
        "Remember, for the most accurate speed test, I need exclusive access to your CPU.  "
        "So please close all other applications.\n\n",
        services.width);
    out.flush();
    TerminalHost host(out, interactive, services);
    SpeedTest test(host);
    host.Attach(&test);
    // The test starts only if the banner was written.
    if (out) test.StartClick();
    while (host.RunNextTimer(test)) {
    }
    if (out) return 0;
    // The error number is shown only when one was set.
    const int error = errno;
    std::ostream& errors = services.errors ? *services.errors : std::cerr;
    errors << "pulsimo: cannot write standard output" << (error ? std::string(": ") + std::strerror(error) : "")
           << "\n";
    errors.flush();
    return 1;
}

}  // namespace pulsimo
