#include "server/Html.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace scores {

namespace {

constexpr std::array<int64_t, 13> kBarWidths = {10,   20,   50,    100,   200,   500,   1000,
                                                2000, 5000, 10000, 20000, 50000, 100000};
constexpr int kSvgWidth = 640;
constexpr int kSvgHeight = 200;
constexpr int kPlotLeft = 40;
constexpr int kPlotRight = 630;
constexpr int kPlotTop = 10;
constexpr int kPlotBottom = 170;

// A narrow screen drops the less needed columns (class "wide"), wraps the texts in the
// cells and scrolls what is still too wide sideways within its box; the histogram scales
// to the width.
constexpr std::string_view kStyle =
    "body{font-family:Tahoma,Verdana,sans-serif;font-size:15px;margin:0 auto;padding:1em;max-width:1100px;"
    "color:#222;line-height:1.4}"
    "header nav a{margin-right:1em;font-weight:bold}"
    "h1{font-size:1.6em;margin:.6em 0 .4em}h2{font-size:1.2em;margin:1.2em 0 .4em}"
    ".scroll{overflow-x:auto;max-width:100%}"
    "table{border-collapse:collapse}th,td{padding:.25em .7em;border-bottom:1px solid #ddd;text-align:left;"
    "white-space:nowrap}th{background:#224;color:#fff}td.n,th.n{text-align:right}"
    "tr.mine td{background:#fff4c4}"
    "nav.pages a,nav.pages span{display:inline-block;margin:.2em .15em;padding:.2em .55em;border:1px solid #ccd;"
    "border-radius:3px;text-decoration:none}nav.pages span.here{background:#224;color:#fff}"
    "form{margin:.5em 0}form label{margin-right:.8em;white-space:nowrap}form input,form "
    "select{margin-left:.3em;max-width:100%}"
    ".bar{fill:#4a7bd0}.mark{stroke:#d22;stroke-width:2}svg{max-width:100%;height:auto}"
    "svg text{font-size:11px;fill:#444}.note{color:#555}.warn{color:#a00}"
    ".stats td{font-variant-numeric:tabular-nums}.pair{display:flex;flex-wrap:wrap;gap:2em}"
    ".pair>div{flex:1 1 300px;min-width:0}"
    "@media (max-width:640px){body{font-size:14px;padding:.5em}.wide{display:none}th,td{padding:.2em .4em}"
    "td{white-space:normal;overflow-wrap:break-word}form select{max-width:75vw}"
    "form label{display:block;margin:.3em 0}}";

// A coordinate of the picture, to a tenth of a pixel.
std::string Coord(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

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

std::string Page(std::string_view title, std::string_view body) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width\"><title>";
    page += Escape(title);
    page += "</title><style>";
    page += kStyle;
    page +=
        "</style></head><body>\n<header><nav><a href=\"/\">Home</a><a href=\"/pulsimo/cpulist.php\">CPU scores</a>"
        "<a href=\"/pulsimo/models.php\">By model</a><a href=\"/pulsimo/index.htm\">Pulsimo</a></nav></header>\n<h1>";
    page += Escape(title);
    page += "</h1>\n";
    page += body;
    page += "\n</body></html>\n";
    return page;
}

std::string PageLinks(int64_t page, int64_t pages, const std::function<std::string(int64_t)>& link) {
    if (pages <= 1) return {};
    std::string nav = "<nav class=\"pages\" id=\"pages\">";
    const auto to = [&](int64_t n, const std::string& text, const char* rel) {
        nav += "<a href=\"" + link(n) + "\"" + (rel ? std::string(" rel=\"") + rel + "\"" : "") + ">" + text + "</a>";
    };
    if (page > 1) {
        to(1, "First", "first");
        to(page - 1, "Previous", "prev");
    }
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

std::string Grouped(int64_t number) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    for (auto at = static_cast<int64_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return (number < 0 ? "-" : "") + digits;
}

std::vector<Bar> Bars(const std::vector<Bucket>& buckets) {
    if (buckets.empty()) return {};
    const int64_t first = buckets.front().low;
    const int64_t end = buckets.back().low + kBucketWidth;
    int64_t width = kBarWidths.back();
    for (int64_t w : kBarWidths) {
        if ((end - first + w - 1) / w + 1 <= static_cast<int64_t>(kBarsMax)) {
            width = w;
            break;
        }
    }
    const int64_t start = first - first % width;
    std::vector<Bar> bars(static_cast<size_t>((end - start + width - 1) / width));
    for (size_t i = 0; i < bars.size(); ++i) {
        bars[i].low = start + static_cast<int64_t>(i) * width;
        bars[i].high = bars[i].low + width;
    }
    for (const Bucket& b : buckets) bars[static_cast<size_t>((b.low - start) / width)].count += b.count;
    return bars;
}

std::string HistogramSvg(const std::vector<Bucket>& buckets, std::optional<int64_t> mark, std::string_view label) {
    const auto bars = Bars(buckets);
    const std::string size = std::to_string(kSvgWidth) + " " + std::to_string(kSvgHeight);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"histogram\" viewBox=\"0 0 " + size +
                      "\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" + std::to_string(kSvgHeight) +
                      "\" role=\"img\" aria-label=\"" + Escape(label) + "\">";
    svg += "<line x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + std::to_string(kPlotBottom) + "\" x2=\"" +
           std::to_string(kPlotRight) + "\" y2=\"" + std::to_string(kPlotBottom) + "\" stroke=\"#888\"/>";
    if (bars.empty()) return svg + "<text x=\"50\" y=\"90\">No scores here yet</text></svg>";

    int64_t tallest = 1;
    for (const Bar& b : bars) tallest = std::max(tallest, b.count);
    const double step = static_cast<double>(kPlotRight - kPlotLeft) / static_cast<double>(bars.size());
    const int64_t low = bars.front().low;
    const int64_t high = bars.back().high;
    for (size_t i = 0; i < bars.size(); ++i) {
        const Bar& b = bars[i];
        const double height =
            static_cast<double>(kPlotBottom - kPlotTop) * static_cast<double>(b.count) / static_cast<double>(tallest);
        svg += "<rect class=\"bar\" x=\"" + Coord(kPlotLeft + step * static_cast<double>(i)) + "\" y=\"" +
               Coord(kPlotBottom - height) + "\" width=\"" + Coord(step * 0.9) + "\" height=\"" + Coord(height) +
               "\"><title>" + std::to_string(b.low) + " to " + std::to_string(b.high - 1) +
               " MHz: " + std::to_string(b.count) + "</title></rect>";
    }
    const auto axis = [&](double x, const std::string& text, const char* anchor) {
        svg += "<text x=\"" + Coord(x) + "\" y=\"" + std::to_string(kPlotBottom + 16) + "\" text-anchor=\"" + anchor +
               "\">" + Escape(text) + "</text>";
    };
    axis(kPlotLeft, std::to_string(low) + " MHz", "start");
    axis(kPlotRight, std::to_string(high) + " MHz", "end");
    svg += "<text x=\"" + std::to_string(kPlotLeft - 4) + "\" y=\"" + std::to_string(kPlotTop + 10) +
           "\" text-anchor=\"end\">" + std::to_string(tallest) + "</text>";
    if (mark) {
        const double at = std::clamp(static_cast<double>(*mark - low) / static_cast<double>(high - low), 0.0, 1.0);
        const double x = kPlotLeft + at * (kPlotRight - kPlotLeft);
        svg += "<line class=\"mark\" id=\"mark\" x1=\"" + Coord(x) + "\" y1=\"" + std::to_string(kPlotTop) +
               "\" x2=\"" + Coord(x) + "\" y2=\"" + std::to_string(kPlotBottom) + "\"/>";
        svg += "<text x=\"" + Coord(x) + "\" y=\"" + std::to_string(kSvgHeight - 4) +
               "\" text-anchor=\"middle\" fill=\"#d22\">" + std::to_string(*mark) + " MHz</text>";
    }
    return svg + "</svg>";
}

}  // namespace scores
