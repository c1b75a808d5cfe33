#include "SpeedResult.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <utility>

namespace pulsimo {

std::string FormatSpeed(double mhz, const std::string& decimalSeparator) {
    std::string number;
    if (std::isnan(mhz)) {
        number = "NAN";
    } else if (std::isinf(mhz)) {
        number = mhz < 0 ? "-INF" : "INF";
    } else {
        std::array<char, 400> buffer{};
        auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), mhz,
                                       std::chars_format::fixed, 1);
        number.assign(buffer.data(), ec == std::errc() ? end : buffer.data());
        if (auto dot = number.find('.'); dot != std::string::npos)
            number.replace(dot, 1, decimalSeparator);
    }
    return number + " MHz";
}

unsigned VerdictFor(double mhz) {
    if (mhz > 2000) return 1;
    if (mhz > 1500) return 2;
    if (mhz > 1000) return 3;
    if (mhz > 750) return 4;
    return 5;
}

std::string VerdictText(unsigned verdict) {
    switch (verdict) {
        case 1:
            return "That's a cool speed.  But I guess it depends what year we're in.  Cool "
                   "though, very cool.";
        case 2:
            return "That's a cool speed.  But if you've just bought a 1.5 then I guess "
                   "you'll be a little pissed.";
        case 3:
            return "A good speed but what year is this?  I guess you've just gotta be "
                   "pleased with a speed like this whatever the vintage.";
        case 4:
            return "I guess it's time to upgrade.  I hear overclocking's cheap these days.  "
                   "Give it a go!";
        case 5:
            return "I guess it's time to upgrade.  I didn't think these CPUs were still alive";
        default:
            return "";
    }
}

std::string UserDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && *conv->decimal_point) return conv->decimal_point;
    return ".";
}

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
    blinkOn_ = static_cast<uint8_t>(1 - blinkOn_);
    colour_ = blinkOn_ == 1 ? LabelColour::Red : LabelColour::Maroon;
    return colour_;
}

void SpeedResult::AdTick() {
    ad1Visible_ = !ad1Visible_;
    ad2Visible_ = !ad2Visible_;
}

}  // namespace pulsimo
