// Escaping and the grouping of the histogram's bars.
#include <gtest/gtest.h>

#include "server/Html.h"

namespace scores::test {
namespace {

// Both kinds of quote and the ampersand of an existing reference are escaped, while non-ASCII text
// passes through unchanged byte for byte.
TEST(Escape, TurnsEveryMarkupCharacterIntoAReference) {
    EXPECT_EQ(Escape("<a href=\"x\" title='y'>&amp;</a>"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    EXPECT_EQ(Escape("Ünïcödé 2.4 Ghz"), "Ünïcödé 2.4 Ghz");
}

// For each bucket list, there must be at most kBarsMax bars, all of one width. They must start at
// a multiple of that width, follow each other without gaps, cover every bucket's span of
// kBucketWidth, and sum to the same count.
TEST(Bars, GroupsBucketsIntoFewRoundBarsKeepingEveryCount) {
    const std::vector<std::vector<Bucket>> cases = {
        {{2950, 1}},
        {{100, 5}, {490, 2}},
        {{10, 1}, {2500, 700}, {2510, 300}, {99990, 1}},
        {{1230, 4}, {1240, 1}, {1630, 2}},
    };
    for (const auto& buckets : cases) {
        const auto bars = Bars(buckets);
        ASSERT_FALSE(bars.empty());
        EXPECT_LE(bars.size(), kBarsMax);
        const int64_t width = bars[0].high - bars[0].low;
        EXPECT_EQ(bars[0].low % width, 0);
        int64_t counted = 0, wanted = 0;
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].high - bars[i].low, width);
            if (i > 0) {
                EXPECT_EQ(bars[i].low, bars[i - 1].high);
            }
            counted += bars[i].count;
        }
        for (const Bucket& b : buckets) {
            wanted += b.count;
            EXPECT_LE(bars.front().low, b.low);
            EXPECT_GE(bars.back().high, b.low + kBucketWidth);
        }
        EXPECT_EQ(counted, wanted);
    }
    // With no buckets there are no bars, and the picture shows a placeholder text instead.
    EXPECT_TRUE(Bars({}).empty());
    EXPECT_NE(HistogramSvg({}, std::nullopt).find("No scores here yet"), std::string::npos);
}

}  // namespace
}  // namespace scores::test
