/*
 * Formats and grades a measured speed and keeps the result screen's state apart from any window.
 * The free functions are pure; SpeedResult stores the speed, its text and its verdict on SetSpeed,
 * and flips the blink phase and the banner pair on each tick.
 */
#include "app/SpeedResult.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include "kvCpu40/Strings.h"

namespace pulsimo {

std::string FormatSpeed(double mhz, const std::string& decimalSeparator) {
    std::string number;
    if (std::isnan(mhz)) {
        number = "NAN";
    } else if (std::isinf(mhz)) {
        number = mhz < 0 ? "-INF" : "INF";
    } else {
        std::array<char, 400> buffer{};
        auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), mhz, std::chars_format::fixed, 1);
        // If to_chars fails, the number is empty and only " MHz" remains.
        number.assign(buffer.data(), ec == std::errc() ? end : buffer.data());
        // Only the first dot is replaced: 1998.0 with "," becomes "1998,0 MHz".
        if (auto dot = number.find('.'); dot != std::string::npos) number.replace(dot, 1, decimalSeparator);
    }
    return number + " MHz";
}

unsigned VerdictFor(double mhz) {
    unsigned verdict = 1;
    for (const VerdictRow& row : kVerdicts) {
        // For 1800, the first row (above 2000) fails and the second (above 1500) holds, so the
        // verdict is 2.
        if (mhz > row.above) return verdict;
        ++verdict;
    }
    // Not-a-number fails every comparison, even the one with minus infinity, so it falls through
    // to row 5.
    return std::size(kVerdicts);  // not a number, or minus infinity
}

std::string VerdictText(unsigned verdict) {
    return verdict >= 1 && verdict <= std::size(kVerdicts) ? kVerdicts[verdict - 1].text : "";
}

std::string UserDecimalSeparator() { return kv::NumberFormatFromLocale().Decimal; }

SpeedResult::SpeedResult(const FactsSource& gather, std::string decimalSeparator)
    : decimalSeparator_(std::move(decimalSeparator)) {
    blinkOn_ = 1;
    facts_ = gather();
}

void SpeedResult::SetSpeed(double mhz) {
    speed_ = mhz;
    speedText_ = FormatSpeed(mhz, decimalSeparator_);
    ShowVerdict(VerdictFor(mhz));
}

void SpeedResult::ShowVerdict(unsigned verdict) { tipText_ = VerdictText(verdict); }

LabelColour SpeedResult::BlinkTick() {
    // Flips between 1 and 0; 1 gives red and 0 gives maroon.
    blinkOn_ = static_cast<uint8_t>(1 - blinkOn_);
    colour_ = blinkOn_ == 1 ? LabelColour::Red : LabelColour::Maroon;
    return colour_;
}

void SpeedResult::AdTick() {
    // Both flags flip together from true and false, so exactly one banner is visible after every
    // tick.
    ad1Visible_ = !ad1Visible_;
    ad2Visible_ = !ad2Visible_;
}

}  // namespace pulsimo
