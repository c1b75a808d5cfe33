/*
 * Builds the site's HTML: escaping, the page frame with its shared style and navigation, page
 * links, grouped numbers and histograms. Storage's buckets, each kBucketWidth wide, go through
 * Bars, which merges them into at most kBarsMax bars of a round width. ScaleOf finds one range and
 * one height for several histograms, so they can be drawn on the same axes. HistogramSvg draws the
 * bars with round ticks from TickStep, and HistogramTable lists the same bars as rows.
 */
#include "server/Html.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace scores {

namespace {

// Bar widths in MHz, tried from the narrowest. Bars takes the first one that fits in kBarsMax
// bars, and 100000 when none does.
constexpr std::array<int64_t, 13> kBarWidths = {10,   20,   50,    100,   200,   500,   1000,
                                                2000, 5000, 10000, 20000, 50000, 100000};
// The picture's own units; it scales to the width of its box (at most kSvgShownMax pixels),
// and its text keeps at least 12 pixels on a phone's 390.
constexpr int kSvgWidth = 480;
// The plot area sits inside the viewBox: 66 units on the left hold the count labels, and the 50
// below the plot hold the speed labels and "MHz".
constexpr int kSvgHeight = 250;
constexpr int kSvgShownMax = 560;
constexpr int kPlotLeft = 66;
constexpr int kPlotRight = 468;
constexpr int kPlotTop = 30;
constexpr int kPlotBottom = 200;
constexpr int kTicksMax = 5;

// A narrow screen drops the less needed columns (class "wide"), wraps the texts in the
// cells and scrolls what is still too wide sideways within its box; the histogram scales
// to the width.
const std::string kStyle =
    "body{font-family:Tahoma,Verdana,sans-serif;font-size:15px;margin:0 auto;padding:1em;max-width:1100px;"
    "color:#222;line-height:1.4}"
    ".skip{position:absolute;left:-10000px}.skip:focus{left:1em;top:.5em;background:#fff;padding:.3em .6em;"
    "border:2px solid #224}"
    "header nav a{margin-right:1em;font-weight:bold}"
    "h1{font-size:1.6em;margin:.6em 0 .4em}h2{font-size:1.2em;margin:1.2em 0 .4em}"
    ".scroll{overflow-x:auto;max-width:100%}"
    "table{border-collapse:collapse}th,td{padding:.25em .7em;border-bottom:1px solid #ddd;text-align:left;"
    "white-space:nowrap}th{background:#224;color:#fff}th a{color:#fff}td.n,th.n{text-align:right}"
    "nav.pages a,nav.pages span{display:inline-block;margin:.2em .15em;padding:.2em .55em;border:1px solid #ccd;"
    "border-radius:3px;text-decoration:none}nav.pages span.here{background:#224;color:#fff}"
    "form{margin:.5em 0}form label{margin-right:.8em;white-space:nowrap}form input,form "
    "select{margin-left:.3em;max-width:100%}"
    ".bar{fill:#4a7bd0}.mark{stroke:#c00;stroke-width:2}.grid{stroke:#ddd}.axis{stroke:#888}"
    "svg.histogram{width:100%;max-width:" +
    std::to_string(kSvgShownMax) +
    "px;height:auto}"
    "svg text{font-size:16px;fill:#333}svg text.marked{fill:#c00;font-weight:bold}.note{color:#555}"
    ".warn{color:#a00}"
    "details.numbers{margin:.3em 0 1em}details.numbers summary{cursor:pointer;color:#224}"
    ".stats td{font-variant-numeric:tabular-nums}.pair{display:flex;flex-wrap:wrap;gap:2em}"
    ".pair>div{flex:1 1 300px;min-width:0}"
    "@media (max-width:640px){body{font-size:14px;padding:.5em}.wide{display:none}th,td{padding:.2em .4em}"
    "td{white-space:normal;overflow-wrap:break-word}form select{max-width:75vw}"
    "form label{display:block;margin:.3em 0}}";

// A coordinate of the picture, to a tenth of a pixel.
std::string Coord(double value) {
    // snprintf cuts a too-long text short rather than overrunning; a coordinate with one decimal
    // needs far fewer than 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

// Replaces the five characters that are special in text and in quoted attributes, so the result
// fits in either. Every other byte, including non-ASCII, passes through unchanged.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The title is escaped in both the title element and the heading. The body is inserted as given,
// so callers must escape their own parts.
std::string Page(std::string_view title, std::string_view body) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    page += Escape(title);
    page += "</title><link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\"><style>";
    page += kStyle;
    page +=
        "</style></head><body>\n<a class=\"skip\" href=\"#main\">Skip to the content</a>\n<header><nav "
        "aria-label=\"Site\"><a href=\"/\">Home</a><a href=\"/pulsimo/cpulist.php\">CPU scores</a>"
        "<a href=\"/pulsimo/models.php\">By model</a><a href=\"/pulsimo/index.htm\">Pulsimo</a></nav></header>\n"
        "<main id=\"main\">\n<h1>";
    page += Escape(title);
    page += "</h1>\n";
    page += body;
    page += "\n</main>\n</body></html>\n";
    return page;
}

// tabindex 0 lets a keyboard user focus the box and scroll it sideways.
std::string Scrolled(std::string_view table) {
    return "<div class=\"scroll\" tabindex=\"0\">" + std::string(table) + "</div>";
}

// Gives nothing for one page or fewer. Otherwise it shows First and Previous, up to two pages on
// each side of the current one, then Next and Last. Page 5 of 9 gives First, Previous, 3, 4, 5
// (unlinked), 6, 7, Next, Last. The result of `link` goes into href as it is, so it must already
// be escaped.
std::string PageLinks(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link) {
    if (pages <= 1) return {};
    std::string nav = "<nav class=\"pages\" id=\"pages\" aria-label=\"Pages\">";
    const auto to = [&](int64_t n, const std::string& text, const char* rel) {
        nav += "<a href=\"" + link(n) + "\"" + (rel ? std::string(" rel=\"") + rel + "\"" : "") + ">" + text + "</a>";
    };
    if (page > 1) {
        to(1, "First", "first");
        to(page - 1, "Previous", "prev");
    }
    // The window is clipped to 1..pages, so page 1 of 9 shows 1 to 3.
    for (int64_t n = std::max<int64_t>(1, page - 2); n <= std::min(pages, page + 2); ++n) {
        if (n == page)
            nav += "<span class=\"here\">" + std::to_string(n) + "</span>";
        else
            to(n, std::to_string(n), nullptr);
    }
    if (page < pages) {
        to(page + 1, "Next", "next");
        to(pages, "Last", "last");
    }
    return nav + "</nav>";
}

// Commas are inserted from the right end leftward, so the earlier positions stay valid. For
// "1234567", the first comma goes at 4 ("1234,567") and the next at 1 ("1,234,567"). The sign is
// added back in front.
std::string Grouped(int64_t number) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    for (auto at = static_cast<int64_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return (number < 0 ? "-" : "") + digits;
}

// Treats front() and back() as each list's lowest and highest bucket, so the lists must be in
// ascending order of low. The range runs from the lowest first low to the highest last low plus
// kBucketWidth, and empty lists are skipped. If every list is empty, the answer is a default
// scale. The tallest height is then found by binning each list on this shared range.
HistogramScale ScaleOf(const std::vector<std::vector<Bucket>>& histograms) {
    HistogramScale scale;
    bool any = false;
    for (const auto& buckets : histograms) {
        if (buckets.empty()) continue;
        scale.first = any ? std::min(scale.first, buckets.front().low) : buckets.front().low;
        scale.end = any ? std::max(scale.end, buckets.back().low + kBucketWidth) : buckets.back().low + kBucketWidth;
        any = true;
    }
    if (!any) return {};
    for (const auto& buckets : histograms)
        for (const Bar& b : Bars(buckets, scale)) scale.tallest = std::max(scale.tallest, b.count);
    return scale;
}

// Uses the scale's range when one is given, else the buckets' own. With a scale and no buckets it
// still gives zero-count bars across the range. The +1 in the width test allows for the extra bar
// that rounding the start down can add.
std::vector<Bar> Bars(const std::vector<Bucket>& buckets, std::optional<HistogramScale> scale) {
    if (buckets.empty() && !scale) return {};
    const int64_t first = scale ? scale->first : buckets.front().low;
    const int64_t end = scale ? scale->end : buckets.back().low + kBucketWidth;
    if (end <= first) return {};
    int64_t width = kBarWidths.back();
    for (int64_t w : kBarWidths) {
        if ((end - first + w - 1) / w + 1 <= static_cast<int64_t>(kBarsMax)) {
            width = w;
            break;
        }
    }
    // Bars start on a multiple of the width. With width 100, first 1230 and end 3480, start is
    // 1200 and there are (3480-1200+99)/100 = 23 bars, from 1200–1299 to 3400–3499.
    const int64_t start = first - first % width;
    std::vector<Bar> bars(static_cast<size_t>((end - start + width - 1) / width));
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i].low = start + static_cast<int64_t>(i) * width;
        bars[i].high = bars[i].low + width;
    }
    // Each bucket is added to the bar that holds its low.
    for (const Bucket& b : buckets) bars[static_cast<size_t>((b.low - start) / width)].count += b.count;
    return bars;
}

namespace {

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at most kTicksMax parts.
int64_t TickStep(int64_t span) {
    // For a span of 37: 37/1, 37/2 and 37/5 are all 5 or more, and 37/10 is 3, so the step is 10.
    int64_t step = 1;
    for (;;) {
        for (int64_t m : {1, 2, 5})
            if (span / (step * m) < kTicksMax) return step * m;
        step *= 10;
    }
}

}  // namespace

// With no bars, only the axis and "No scores here yet" are drawn.
std::string HistogramSvg(const std::vector<Bucket>& buckets, std::optional<int64_t> mark, std::string_view label,
                         std::optional<HistogramScale> scale) {
    const auto bars = Bars(buckets, scale);
    const std::string size = std::to_string(kSvgWidth) + " " + std::to_string(kSvgHeight);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"histogram\" viewBox=\"0 0 " + size +
                      "\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" + std::to_string(kSvgHeight) +
                      "\" role=\"img\" aria-label=\"" + Escape(label) + "\">";
    const auto line = [&](double x1, double y1, double x2, double y2, const char* cls) {
        svg += "<line class=\"" + std::string(cls) + "\" x1=\"" + Coord(x1) + "\" y1=\"" + Coord(y1) + "\" x2=\"" +
               Coord(x2) + "\" y2=\"" + Coord(y2) + "\"/>";
    };
    const auto text = [&](double x, double y, const char* anchor, const std::string& words, const char* cls = "") {
        svg += "<text x=\"" + Coord(x) + "\" y=\"" + Coord(y) + "\" text-anchor=\"" + anchor + "\"" +
               (*cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + Escape(words) + "</text>";
    };
    line(kPlotLeft, kPlotBottom, kPlotRight, kPlotBottom, "axis");
    if (bars.empty()) {
        text(kPlotLeft + 10, (kPlotTop + kPlotBottom) / 2.0, "start", "No scores here yet");
        return svg + "</svg>";
    }

    // The tallest is at least 1, so yOf never divides by zero. With a shared scale, the scale's
    // tallest sets the height, so pictures drawn with one scale compare.
    int64_t tallest = std::max<int64_t>(1, scale ? scale->tallest : 0);
    for (const Bar& b : bars) tallest = std::max(tallest, b.count);
    const int64_t low = bars.front().low;
    const int64_t high = bars.back().high;
    const double plotWidth = kPlotRight - kPlotLeft;
    const double plotHeight = kPlotBottom - kPlotTop;
    const auto xOf = [&](int64_t mhz) {
        return kPlotLeft + plotWidth * static_cast<double>(mhz - low) / static_cast<double>(high - low);
    };
    const auto yOf = [&](int64_t count) {
        return kPlotBottom - plotHeight * static_cast<double>(count) / static_cast<double>(tallest);
    };
    // The machines up the side, the speeds along the bottom, at round numbers.
    const int64_t countStep = TickStep(tallest);
    for (int64_t n = countStep; n <= tallest; n += countStep) {
        line(kPlotLeft, yOf(n), kPlotRight, yOf(n), "grid");
        text(kPlotLeft - 6, yOf(n) + 5, "end", Grouped(n));
    }
    text(kPlotLeft - 6, kPlotBottom + 5, "end", "0");
    const int64_t speedStep = TickStep(high - low);
    // The first speed tick is low rounded up to a multiple of the step: low 1200 with step 500
    // gives 1500, 2000 and so on.
    for (int64_t at = (low + speedStep - 1) / speedStep * speedStep; at <= high; at += speedStep) {
        line(xOf(at), kPlotBottom, xOf(at), kPlotBottom + 5, "axis");
        const double x = xOf(at);
        // Labels within 30 units of either edge are anchored inward, so their text is not cut off
        // at the edge of the picture.
        text(x, kPlotBottom + 22, x < kPlotLeft + 30 ? "start" : x > kPlotRight - 30 ? "end" : "middle", Grouped(at));
    }
    text(kPlotRight, kSvgHeight - 4, "end", "MHz");
    svg += "<text x=\"16\" y=\"" + Coord((kPlotTop + kPlotBottom) / 2.0) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 16 " + Coord((kPlotTop + kPlotBottom) / 2.0) +
           ")\">Machines</text>";
    // Each bar gets an equal slot of the plot's width and fills 90% of it, which leaves a gap
    // between bars. Empty bars are skipped, so their slots stay blank.
    const double step = plotWidth / static_cast<double>(bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        const Bar& b = bars[i];
        if (b.count == 0) continue;
        svg += "<rect class=\"bar\" x=\"" + Coord(kPlotLeft + step * static_cast<double>(i)) + "\" y=\"" +
               Coord(yOf(b.count)) + "\" width=\"" + Coord(step * 0.9) + "\" height=\"" +
               Coord(kPlotBottom - yOf(b.count)) + "\"><title>" + Grouped(b.low) + " to " + Grouped(b.high - 1) +
               " MHz: " + Grouped(b.count) + "</title></rect>";
    }
    if (mark) {
        // The line at the speed, its label beside it on the side with room, so that it is never cut.
        const double x = std::clamp(xOf(*mark), static_cast<double>(kPlotLeft), static_cast<double>(kPlotRight));
        svg += "<line class=\"mark\" id=\"mark\" x1=\"" + Coord(x) + "\" y1=\"" + std::to_string(kPlotTop - 8) +
               "\" x2=\"" + Coord(x) + "\" y2=\"" + std::to_string(kPlotBottom) + "\"/>";
        const bool right = x < (kPlotLeft + kPlotRight) / 2.0;
        text(right ? x + 5 : x - 5, kPlotTop - 12, right ? "start" : "end", Grouped(*mark) + " MHz", "marked");
    }
    return svg + "</svg>";
}

// Uses Bars without a scale, so the table has its own range. Only bars with machines become rows,
// and a histogram with none gives no table at all. Bars are half-open, so the bar 1200–1300 reads
// "1,200 to 1,299".
std::string HistogramTable(const std::vector<Bucket>& buckets) {
    std::string rows;
    for (const Bar& b : Bars(buckets))
        if (b.count > 0)
            rows += "<tr><td class=\"n\">" + Grouped(b.low) + " to " + Grouped(b.high - 1) + "</td><td class=\"n\">" +
                    Grouped(b.count) + "</td></tr>";
    if (rows.empty()) return {};
    return "<details class=\"numbers\"><summary>The histogram as a table</summary>" +
           Scrolled(
               "<table><thead><tr><th class=\"n\">Speed (MHz)</th><th class=\"n\">Machines</th></tr></thead>"
               "<tbody>" +
               rows + "</tbody></table>") +
           "</details>";
}

}  // namespace scores
