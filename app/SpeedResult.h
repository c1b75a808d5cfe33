// The result screen without its window: the speed text, the verdict, the blinking of the
// speed labels and the swapping of the two banners.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "app/ProcessorFacts.h"

namespace pulsimo {

inline constexpr int kBlinkIntervalMs = 500;    // the speed labels' blink
inline constexpr int kBannerIntervalMs = 3000;  // the banner swap

// The verdicts in order: verdict n is row n (from 1), the first whose speed the measured
// one is above. The last row takes every speed the others do not, not-a-number too.
// Each text is in English; the result window shows it translated (context "SpeedResult").
struct VerdictRow {
    double above;  // MHz
    const char* text;
};
// Marks a text for the translation catalogue without translating it here (lupdate reads it as
// QT_TRANSLATE_NOOP).
#define PULSIMO_TRANSLATE_NOOP(context, text) text
inline constexpr VerdictRow kVerdicts[] = {
    {2000,
     PULSIMO_TRANSLATE_NOOP(
         "SpeedResult",                    "That's a cool speed.  But I guess it depends what year we're in.  Cool though, very cool.")    },
    {1500,                                     PULSIMO_TRANSLATE_NOOP(
               "SpeedResult",    "That's a cool speed.  But if you've just bought a 1.5 then I guess you'll be a little pissed.")},
    {1000,                                     PULSIMO_TRANSLATE_NOOP(
               "SpeedResult",    "A good speed but what year is this?  I guess you've just gotta be pleased with a speed like "
               "this whatever the vintage.")                                                        },
    {750,                                      PULSIMO_TRANSLATE_NOOP(
              "SpeedResult",      "I guess it's time to upgrade.  I hear overclocking's cheap these days.  Give it a go!")        },
    {-std::numeric_limits<double>::infinity(),
     PULSIMO_TRANSLATE_NOOP("SpeedResult",
     "I guess it's time to upgrade.  I didn't think these CPUs were still alive")                                                          },
};

// "%.1f MHz" with the given decimal separator.
std::string FormatSpeed(double mhz, const std::string& decimalSeparator);
// The number of the first row of kVerdicts the speed is above (1 to 5).
unsigned VerdictFor(double mhz);
// The verdict's text; empty outside 1 to 5.
std::string VerdictText(unsigned verdict);
// The decimal separator of the user's numeric locale, one ASCII character.
std::string UserDecimalSeparator();

enum class LabelColour { WindowText, Red, Maroon };

class SpeedResult {
public:
    // The window's creation: blink phase 1, then the gathering.
    SpeedResult(const FactsSource& gather, std::string decimalSeparator);

    void SetSpeed(double mhz);
    void ShowVerdict(unsigned verdict);
    // One blink step; the colour the three speed labels take now.
    LabelColour BlinkTick();
    // Swaps the banners.
    void AdTick();

    double Speed() const { return speed_; }
    const ProcessorFacts& Facts() const { return facts_; }
    const std::string& SpeedText() const { return speedText_; }
    const std::string& TipText() const { return tipText_; }
    LabelColour SpeedColour() const { return colour_; }
    bool Ad1Visible() const { return ad1Visible_; }
    bool Ad2Visible() const { return ad2Visible_; }

private:
    uint8_t blinkOn_ = 1;
    double speed_ = 0.0;
    ProcessorFacts facts_;
    std::string decimalSeparator_;
    std::string speedText_;
    std::string tipText_;
    LabelColour colour_ = LabelColour::WindowText;
    bool ad1Visible_ = true;
    bool ad2Visible_ = false;
};

}  // namespace pulsimo
