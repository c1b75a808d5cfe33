// The plausibility rule: which speed texts are evidence, and how a score stands against the
// evidence of its processor.
#include <gtest/gtest.h>

#include "server/Plausibility.h"

namespace scores::test {
namespace {

TEST(PlausibilityTest, ReadsSpeedTextsThatNameARealSpeedOnly) {
    const std::pair<const char*, std::optional<int64_t>> texts[] = {
        {"2.4 Ghz",          2400        },
        {"133 Mhz",          133         },
        {"3.00GHz",          3000        },
        {"933 MHz",          933         },
        {"",                 std::nullopt},
        {"fast",             std::nullopt},
        {"9 Ghz",            std::nullopt}, // no processor is sold at 9 GHz
        {"1e9 Mhz",          std::nullopt},
        {"0x10 GHz",         std::nullopt},
        {"x86 Family 6",     std::nullopt},
        {"2.4 Ghz, 9 Ghz",   2400        },
        {"9 Ghz or 2.4 Ghz", std::nullopt}, // the first speed decides
    };
    for (const auto& [text, mhz] : texts) EXPECT_EQ(SpeedTextMhz(text), mhz) << text;
    EXPECT_EQ(RatedMhz("Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz"), 3700);
    EXPECT_EQ(RatedMhz("AMD Ryzen 5 3600 6-Core Processor"), std::nullopt);
    EXPECT_EQ(RatedMhz("Pentium 133 MHz"), std::nullopt);  // only after "@"
}

TEST(PlausibilityTest, NoTextLiftsAScorePastItsProcessorsEvidence) {
    const Spread pentiums{40, 133, 3};
    const Spread i7s{40, 4300, 100};
    struct Case {
        int64_t speed;
        SpeedEvidence evidence;
        Standing standing;
    };
    const Case cases[] = {
        {8999, {std::nullopt, 133, std::nullopt},         Standing::Outlier   },
        {8999, {},                                        Standing::Unverified},
        {8999, {std::nullopt, std::nullopt, pentiums},    Standing::Outlier   },
        {140,  {std::nullopt, std::nullopt, pentiums},    Standing::Verified  },
        {200,  {},                                        Standing::Unverified},
        {400,  {std::nullopt, 133, std::nullopt},         Standing::Verified  },
        {5000, {3700, std::nullopt, i7s},                 Standing::Verified  },
        {7000, {3700, 6000, i7s},                         Standing::Outlier   }, // the model outweighs the texts
        {9001, {std::nullopt, 6000, std::nullopt},        Standing::Outlier   },
        {4500, {2600, 800, std::nullopt},                 Standing::Verified  }, // the larger text counts
        {8999, {std::nullopt, 133, Spread{19, 4000, 10}}, Standing::Outlier   }, // too few machines to judge
    };
    for (const Case& c : cases) EXPECT_EQ(Judge(c.speed, c.evidence), c.standing) << c.speed;
}

}  // namespace
}  // namespace scores::test
