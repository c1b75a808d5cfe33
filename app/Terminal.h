// The speed test without a display: the same sequence, its progress drawn as a text bar,
// and the result, the processor values and the submission address printed.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "app/ProcessorFacts.h"
#include "app/RealClock.h"
#include "common/TerminalWidth.h"

namespace pulsimo {

class TerminalClock {
public:
    virtual ~TerminalClock() = default;
    virtual int64_t NowMs() = 0;
    virtual void SleepUntil(int64_t ms) = 0;
};

// std::chrono::steady_clock and sleeps.
TerminalClock& SteadyClock();

struct TerminalServices {
    std::function<uint32_t()> tickCount;
    std::function<uint64_t()> timeStampCounter;
    FactsSource gather;
    std::string baseAddress;
    std::string decimalSeparator = ".";
    TerminalClock* clock = nullptr;
    RealClockSource realClock = MeasureRealClock;
    size_t width = common::kDefaultTextWidth;  // the text is wrapped at blanks to this width
    std::ostream* errors = nullptr;            // where a write error is told; standard error by default
};

// Interactive output redraws the bar on one line; otherwise every pass prints a line.
// Returns the exit status: 0, or 1 when out could not be written (the test then stops and
// a line on errors says why).
int RunInTerminal(std::ostream& out, bool interactive, const TerminalServices& services);

// No display to show a window on: neither DISPLAY nor WAYLAND_DISPLAY is set (or empty).
bool NoDisplay(const char* display, const char* waylandDisplay);

// The toolkit ends the process when none of the platforms it tries opens. The windows
// therefore start with this list, which ends in "minimal", a platform without windows
// that always opens: landing there means no display could be opened. The list begins with
// QT_QPA_PLATFORM when that is set, else with what the toolkit picks itself (Wayland first
// in a Wayland session outside GNOME, then X11). tellsFailure is false when the user's own
// list already holds "minimal".
struct PlatformList {
    std::string platforms;
    bool tellsFailure = true;
};
PlatformList PlatformsToTry(const char* qtPlatform, const char* sessionType, const char* currentDesktop);

}  // namespace pulsimo
