/*
 * Checks the score screen's logic without a window. VerdictFor sorts a MHz figure into five bands,
 * and VerdictText gives each band's sentence. FormatSpeed prints one decimal with the user's
 * separator. SpeedResult gathers the processor facts once when built, then derives its speed text
 * and tip from SetSpeed, and drives the blinking colour and two alternating banners by ticks.
 */
#include "app/SpeedResult.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pulsimo {
namespace {

struct BandRow {
    double mhz;
    unsigned verdict;
};

class VerdictTest : public ::testing::TestWithParam<BandRow> {};

// Bands: above 2000 is 1, above 1500 is 2, above 1000 is 3, above 750 is 4, anything else is 5.
// NaN falls to 5 and positive infinity to 1.
TEST_P(VerdictTest, EveryBandBoundaryBelongsToTheSlowerBand) {
    EXPECT_EQ(VerdictFor(GetParam().mhz), GetParam().verdict) << GetParam().mhz;
}

INSTANTIATE_TEST_SUITE_P(Thresholds, VerdictTest,
                         ::testing::Values(BandRow{5000.0, 1}, BandRow{2000.01, 1}, BandRow{2000.0, 2},
                                           BandRow{1500.01, 2}, BandRow{1500.0, 3}, BandRow{1000.01, 3},
                                           BandRow{1000.0, 4}, BandRow{750.01, 4}, BandRow{750.0, 5}, BandRow{0.0, 5},
                                           BandRow{-1.0, 5}, BandRow{std::numeric_limits<double>::quiet_NaN(), 5},
                                           BandRow{std::numeric_limits<double>::infinity(), 1},
                                           BandRow{-std::numeric_limits<double>::infinity(), 5}));

// The texts must match character for character, including two blanks after each sentence. Verdicts
// outside 1 to 5 give an empty text.
TEST(VerdictText, TheFiveTextsWithTheirDoubleBlanksAndNothingOutside) {
    const char* const texts[] = {
        "That's a cool speed.  But I guess it depends what year we're in.  Cool though, very cool.",
        "That's a cool speed.  But if you've just bought a 1.5 then I guess you'll be a little pissed.",
        "A good speed but what year is this?  I guess you've just gotta be pleased with a speed like this "
        "whatever the vintage.",
        "I guess it's time to upgrade.  I hear overclocking's cheap these days.  Give it a go!",
        "I guess it's time to upgrade.  I didn't think these CPUs were still alive",
    };
    for (unsigned verdict = 1; verdict <= 5; ++verdict) EXPECT_EQ(VerdictText(verdict), texts[verdict - 1]) << verdict;
    EXPECT_EQ(VerdictText(0), "");
    EXPECT_EQ(VerdictText(6), "");
}

struct FormatRow {
    double mhz;
    const char* separator;
    const char* text;
};

class FormatSpeedTest : public ::testing::TestWithParam<FormatRow> {};

TEST_P(FormatSpeedTest, OneDecimalInTheUsersSeparator) {
    EXPECT_EQ(FormatSpeed(GetParam().mhz, GetParam().separator), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatSpeedTest,
                         ::testing::Values(FormatRow{1234.56, ".", "1234.6 MHz"},
                                           FormatRow{2953.125, ".", "2953.1 MHz"},
                                           FormatRow{1234.56, ",", "1234,6 MHz"}, FormatRow{0.0, ".", "0.0 MHz"},
                                           FormatRow{3999.96, ".", "4000.0 MHz"}, FormatRow{12.04, ",", "12,0 MHz"}));

// Setting the speed must not gather again. 1234.56 lies in band 3, so the tip is VerdictText(3),
// and ShowVerdict(9) is out of range, so the tip empties.
TEST(SpeedResult, GathersOnceWhenCreatedAndShowsSpeedAndVerdict) {
    int gathered = 0;
    SpeedResult result(
        [&] {
            ++gathered;
            return ProcessorFacts{.cpuDesc = "X"};
        },
        ".");
    EXPECT_EQ(gathered, 1);
    EXPECT_EQ(result.Facts().cpuDesc, "X");
    result.SetSpeed(1234.56);
    EXPECT_EQ(gathered, 1);
    EXPECT_EQ(result.Speed(), 1234.56);
    EXPECT_EQ(result.SpeedText(), "1234.6 MHz");
    EXPECT_EQ(result.TipText(), VerdictText(3));
    result.ShowVerdict(9);
    EXPECT_EQ(result.TipText(), "");
}

// The first tick leaves the window text colour for maroon, and later ticks alternate maroon and
// red.
TEST(SpeedResult, BlinkStartsInTheWindowColourThenMaroonThenRed) {
    SpeedResult result([] { return ProcessorFacts{}; }, ".");
    EXPECT_EQ(result.SpeedColour(), LabelColour::WindowText);
    std::vector<LabelColour> seen;
    for (int tick = 0; tick < 4; ++tick) seen.push_back(result.BlinkTick());
    EXPECT_EQ(seen,
              (std::vector<LabelColour>{LabelColour::Maroon, LabelColour::Red, LabelColour::Maroon, LabelColour::Red}));
}

// Starts with the first banner shown, and each AdTick swaps which one is visible, so exactly one
// is shown at any time.
TEST(SpeedResult, ExactlyOneBannerIsVisibleAndTheySwapEveryTick) {
    SpeedResult result([] { return ProcessorFacts{}; }, ".");
    std::vector<std::pair<bool, bool>> seen{
        {result.Ad1Visible(), result.Ad2Visible()}
    };
    for (int tick = 0; tick < 2; ++tick) {
        result.AdTick();
        seen.emplace_back(result.Ad1Visible(), result.Ad2Visible());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                        {true,  false},
                        {false, true },
                        {true,  false}
    }));
}

}  // namespace
}  // namespace pulsimo
