// HTML pieces of the site's pages: escaping, the page frame, and the histogram of best
// scores as inline SVG.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Storage.h"

namespace scores {

// & < > " ' as character references: safe in element text and in quoted attributes.
std::string Escape(std::string_view text);

// A whole page: a link past the navigation to the content, the navigation, and the title and
// `body` (HTML already) as the page's main content.
std::string Page(std::string_view title, std::string_view body);

// A table in a box that scrolls sideways on a narrow screen, and that a keyboard can reach.
std::string Scrolled(std::string_view table);

// Page links: first, previous, the numbers around `page`, next and last; `link(n)` gives
// the escaped address of page n.
std::string PageLinks(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link);

// A whole number with its digits in groups of three ("1,234,567").
std::string Grouped(int64_t number);

// One bar of the drawn histogram: speeds low to high - 1.
struct Bar {
    int64_t low = 0;
    int64_t high = 0;
    int64_t count = 0;
};
inline constexpr size_t kBarsMax = 40;

// What histograms drawn side by side share: the speeds from `first` to `end` - 1 and the
// height of the tallest bar.
struct HistogramScale {
    int64_t first = 0;
    int64_t end = 0;
    int64_t tallest = 0;
};
HistogramScale ScaleOf(const std::vector<std::vector<Bucket>>& histograms);

// Groups the storage's buckets into at most kBarsMax bars of a round width, over the
// buckets' own speeds or the scale's.
std::vector<Bar> Bars(const std::vector<Bucket>& buckets, std::optional<HistogramScale> scale = std::nullopt);

// The bars as an SVG picture that scales to its box, with round numbers along both axes;
// `mark` draws a line at that speed; `label` says what it counts.
std::string HistogramSvg(const std::vector<Bucket>& buckets, std::optional<int64_t> mark,
                         std::string_view label = "Best scores of all machines by speed",
                         std::optional<HistogramScale> scale = std::nullopt);
// The bars that hold machines as a table, folded away under its summary.
std::string HistogramTable(const std::vector<Bucket>& buckets);

}  // namespace scores
