// The result screen without its window: the speed text, the verdict, the blinking of the
// speed labels and the swapping of the two banners.
#pragma once

#include <cstdint>
#include <string>

#include "ProcessorFacts.h"

namespace pulsimo {

// "%.1f MHz" with the given decimal separator.
std::string FormatSpeed(double mhz, const std::string& decimalSeparator);
// 1 above 2000 MHz, 2 above 1500, 3 above 1000, 4 above 750, else 5 (also for NaN).
unsigned VerdictFor(double mhz);
// The verdict's text; empty outside 1 to 5.
std::string VerdictText(unsigned verdict);
// The decimal separator of the user's numeric locale.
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
