#include "server/Pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "server/Answers.h"
#include "server/Html.h"
#include "server/Plausibility.h"
#include "server/Processor.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

constexpr int64_t kPageMax = 1000000;
constexpr int64_t kModelsPerPage = 50;
constexpr int64_t kModelRows = 10;  // fastest machines on a model's page

std::string Number(int64_t n) { return std::to_string(n); }

std::string Date(int64_t seconds) { return IsoTime(seconds).substr(0, 10); }

// "2026-03-08 19:20 UTC".
std::string ShownTime(int64_t seconds) {
    const std::string iso = IsoTime(seconds);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

std::string Mhz(int64_t speed) { return Grouped(speed) + " MHz"; }

std::string Plural(int64_t n, const char* one, const char* many) { return Grouped(n) + " " + (n == 1 ? one : many); }

std::string ListLink(int64_t page, const std::string& vendor, const std::string& contains) {
    std::string link = "/pulsimo/cpulist.php?page=" + Number(page);
    if (!vendor.empty()) link += "&vendor=" + PercentEncode(vendor);
    if (!contains.empty()) link += "&q=" + PercentEncode(contains);
    return Escape(link);
}

std::string ModelsLink(int64_t page, const std::string& vendor, const std::string& contains) {
    std::string link = "/pulsimo/models.php?page=" + Number(page);
    if (!vendor.empty()) link += "&vendor=" + PercentEncode(vendor);
    if (!contains.empty()) link += "&q=" + PercentEncode(contains);
    return Escape(link);
}

std::string ModelLink(int64_t id, const std::string& text) {
    return "<a href=\"/pulsimo/model.php?id=" + Number(id) + "\">" + Escape(text.empty() ? "(no name)" : text) + "</a>";
}

// The text filter, and a note when it is too short to search.
std::string TextFilter(const Parameters& p, std::string& note) {
    bool tooShort = false;
    std::string q = SearchParameter(p, tooShort);
    if (tooShort)
        note = "<p class=\"note\" id=\"short\">Type at least " + Number(kContainsMin) +
               " characters to search the processor names.</p>\n";
    return q;
}

void CheckPage(int64_t page, int64_t pages, const std::string& what) {
    if (page > pages)
        throw PageError(
            404, "there is no page " + Number(page) + " of " + what + ": it has " + Plural(pages, "page", "pages"));
}

// The list's filter form: a vendor group drop-down with counts and the processor text.
std::string FilterForm(const char* action, const std::vector<VendorCount>& vendors, const std::string& vendor,
                       const std::string& contains) {
    std::string form = std::string("<form method=\"get\" action=\"") + action +
                       "\"><label>Vendor<select name=\"vendor\"><option value=\"\">All vendors</option>";
    for (const VendorCount& v : vendors)
        form += "<option value=\"" + Escape(v.vendor) + "\"" + (v.vendor == vendor ? " selected" : "") + ">" +
                Escape(VendorName(v.vendor)) + " (" + Grouped(v.machines) + ")</option>";
    form += "</select></label><label>Processor contains<input name=\"q\" value=\"" + Escape(contains) +
            "\"></label><button type=\"submit\">Filter</button></form>\n";
    return form;
}

std::string StatsRows(const ModelStats& m) {
    return "<tr><th>Machines</th><td class=\"n\">" + Grouped(m.machines) +
           "</td></tr><tr><th>Best</th><td class=\"n\">" + Mhz(m.best) +
           "</td></tr><tr><th>90th percentile</th><td class=\"n\">" + Mhz(m.p90) +
           "</td></tr><tr><th>Median</th><td class=\"n\">" + Mhz(m.median) +
           "</td></tr><tr><th>10th percentile</th><td class=\"n\">" + Mhz(m.p10) + "</td></tr>";
}

}  // namespace

Response Pages::Result(const std::string& query) {
    const int64_t id = RequiredId(ParseQuery(query, {"id"}), "id");
    const auto found = storage_.Find(id);
    if (!found) throw PageError(404, "there is no submission " + Number(id));
    const Submission& s = found->submission;
    const int64_t machines = storage_.Machines();
    std::string body =
        "<p id=\"score\">This run: <strong>" + Mhz(s.speed) + "</strong>, " + ShownTime(s.submitted) + "</p>\n";
    if (s.verified) {
        body += "<p id=\"rank\">Rank <strong>" + Grouped(storage_.Rank(s.speed, s.machine)) + "</strong> of " +
                Plural(std::max<int64_t>(machines, 1), "machine", "machines") + "</p>\n";
    } else {
        body += std::string("<p id=\"unverified\" class=\"warn\">") +
                (s.outlier ? "Outlier: this score is far above what this processor can run, so it is kept but not "
                             "ranked. "
                           : "Unverified: nothing tells what this processor can run (no readable speed, too few "
                             "machines of its model), so this score is kept but not ranked. ") +
                std::string(kPlausibilityRule) + "</p>\n";
    }
    if (const auto best = storage_.BestOf(s.machine)) {
        body += "<p id=\"best\">This machine's best: <strong>" + Mhz(best->best.speed) + "</strong> (" +
                Date(best->best.submitted) + " UTC), rank " + Grouped(best->rank) + "</p>\n";
    }
    body += "<div class=\"scroll\"><table><tr><th>Processor</th><td>" + ModelLink(found->model, ModelName(s.cpudesc)) +
            "</td></tr><tr><th>Vendor</th><td>" + Escape(s.vendor) + "</td></tr><tr><th>Published speed</th><td>" +
            Escape(s.speedpub) + "</td></tr><tr><th>Family</th><td>" + Escape(s.family) + "</td></tr></table></div>\n";
    if (const auto model = storage_.Model(found->model); model && model->machines > 0) {
        const int64_t below = storage_.ModelBelow(model->id, s.speed);
        const auto percentile =
            static_cast<int64_t>(std::floor(100.0 * static_cast<double>(below) / static_cast<double>(model->machines)));
        body += "<p id=\"model\">Machines with this processor: " + Grouped(model->machines) + ", median <strong>" +
                Mhz(model->median) + "</strong>. This run is faster than " + Number(percentile) +
                "% of them (percentile " + Number(percentile) + ").</p>\n";
    }
    body += "<h2>Best scores of all machines</h2>" + HistogramSvg(storage_.Histogram(), s.speed) + "\n";
    body += "<p><a href=\"/pulsimo/cpulist.php\">See the full list</a> · " +
            ModelLink(found->model, "this processor's page") + "</p>";
    return HtmlPage("Your score", body);
}

Response Pages::ScoreList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q", "model"});
    const int64_t page = OptionalWhole(p, "page", 1, 1, kPageMax);
    const std::string vendor = VendorParameter(p);
    std::string note;
    const std::string contains = TextFilter(p, note);

    const BestPage list = storage_.Best({vendor, contains, 0, (page - 1) * kRowsPerPage, kRowsPerPage});
    const int64_t pages = std::max<int64_t>(1, (list.total + kRowsPerPage - 1) / kRowsPerPage);
    CheckPage(page, pages, "this list");

    std::string body = FilterForm("/pulsimo/cpulist.php", storage_.Vendors(), vendor, contains) + note;
    if (list.total == 0) {
        body += "<p id=\"count\">No machines match" +
                std::string(vendor.empty() && contains.empty() ? " yet" : ": try fewer filters") +
                ". <a href=\"/pulsimo/cpulist.php\">All machines</a></p>\n";
        return HtmlPage("CPU scores", body);
    }
    body += "<p id=\"count\">" + Plural(list.total, "machine", "machines") + ", page " + Grouped(page) + " of " +
            Grouped(pages) + "</p>\n";
    body += HistogramSvg(list.histogram, std::nullopt,
                         vendor.empty() && contains.empty() ? "Best scores of all machines by speed"
                                                            : "Best scores of the machines listed, by speed") +
            "\n";
    body +=
        "<div class=\"scroll\"><table id=\"scores\"><thead><tr><th class=\"n\">Rank</th><th class=\"n\">Speed "
        "(MHz)</th><th>Processor</th><th>Vendor</th><th class=\"wide\">Published speed</th><th "
        "class=\"wide\">Date (UTC)</th></tr></thead><tbody>\n";
    for (const RankedScore& row : list.rows) {
        const Submission& s = row.best;
        body += "<tr><td class=\"n\">" + Number(row.rank) + "</td><td class=\"n\">" + Number(s.speed) + "</td><td>" +
                ModelLink(row.model, ModelName(s.cpudesc)) + "</td><td>" + Escape(s.vendor) +
                "</td><td class=\"wide\">" + Escape(s.speedpub) + "</td><td class=\"wide\">" + Date(s.submitted) +
                "</td></tr>\n";
    }
    body +=
        "</tbody></table></div>\n" + PageLinks(page, pages, [&](int64_t n) { return ListLink(n, vendor, contains); });
    return HtmlPage("CPU scores", body);
}

Response Pages::ModelList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q"});
    const int64_t page = OptionalWhole(p, "page", 1, 1, kPageMax);
    const std::string vendor = VendorParameter(p);
    std::string note;
    const std::string contains = TextFilter(p, note);
    const ModelPage list =
        storage_.Models({vendor, contains, (page - 1) * kModelsPerPage, kModelsPerPage, ModelQuery::Figures::Medians});
    const int64_t pages = std::max<int64_t>(1, (list.total + kModelsPerPage - 1) / kModelsPerPage);
    CheckPage(page, pages, "this list");
    std::string body = FilterForm("/pulsimo/models.php", storage_.Vendors(), vendor, contains) + note;
    if (list.total == 0) {
        body += "<p id=\"count\">No processor models match. <a href=\"/pulsimo/models.php\">All models</a></p>\n";
        return HtmlPage("CPU scores by model", body);
    }
    body += "<p id=\"count\">" + Plural(list.total, "model", "models") + ", page " + Grouped(page) + " of " +
            Grouped(pages) + "</p>\n";
    body +=
        "<div class=\"scroll\"><table id=\"models\"><thead><tr><th>Processor</th><th>Vendor</th><th "
        "class=\"n\">Machines</th><th class=\"n\">Median (MHz)</th><th class=\"n wide\">Best (MHz)</th></tr></thead>"
        "<tbody>\n";
    std::string choices;
    for (const ModelStats& m : list.rows) {
        body += "<tr><td>" + ModelLink(m.id, m.name) + "</td><td>" + Escape(VendorName(m.vendor)) +
                "</td><td class=\"n\">" + Number(m.machines) + "</td><td class=\"n\">" + Number(m.median) +
                "</td><td class=\"n wide\">" + Number(m.best) + "</td></tr>\n";
        choices += "<option value=\"" + Number(m.id) + "\">" + Escape(m.name) + "</option>";
    }
    body +=
        "</tbody></table></div>\n" + PageLinks(page, pages, [&](int64_t n) { return ModelsLink(n, vendor, contains); });
    if (list.rows.size() >= 2)
        body +=
            "<h2>Compare two models</h2><form method=\"get\" action=\"/pulsimo/compare.php\"><label>First<select "
            "name=\"a\">" +
            choices + "</select></label><label>Second<select name=\"b\">" + choices +
            "</select></label><button type=\"submit\">Compare</button></form>";
    return HtmlPage("CPU scores by model", body);
}

Response Pages::ModelDetail(const std::string& query) {
    const int64_t id = RequiredId(ParseQuery(query, {"id"}), "id");
    const auto model = storage_.Model(id);
    if (!model) throw PageError(404, "there is no processor model " + Number(id));
    std::string body = "<p>Vendor: " + Escape(VendorName(model->vendor)) + "</p>\n";
    if (model->machines == 0) {
        body += "<p id=\"count\">No machine has its best verified score on this model.</p>";
        return HtmlPage(model->name, body);
    }
    body += "<div class=\"pair\"><div><table class=\"stats\" id=\"stats\">" + StatsRows(*model) +
            "</table></div><div>" +
            HistogramSvg(storage_.ModelHistogram(id), std::nullopt, "Best scores of this model's machines by speed") +
            "</div></div>\n";
    const BestPage fastest = storage_.Best({"", "", id, 0, kModelRows});
    body +=
        "<h2>Fastest machines</h2><div class=\"scroll\"><table id=\"scores\"><thead><tr><th class=\"n\">Rank</th><th "
        "class=\"n\">Speed (MHz)</th><th class=\"wide\">Published speed</th><th>Date (UTC)</th></tr></thead><tbody>";
    for (const RankedScore& row : fastest.rows)
        body += "<tr><td class=\"n\">" + Number(row.rank) + "</td><td class=\"n\">" + Number(row.best.speed) +
                "</td><td class=\"wide\">" + Escape(row.best.speedpub) + "</td><td>" + Date(row.best.submitted) +
                "</td></tr>";
    body += "</tbody></table></div>\n";
    const ModelPage others = storage_.Models({"", "", 0, kModelsPerPage, ModelQuery::Figures::Counts});
    std::string choices;
    for (const ModelStats& m : others.rows)
        if (m.id != id) choices += "<option value=\"" + Number(m.id) + "\">" + Escape(m.name) + "</option>";
    if (!choices.empty())
        body +=
            "<h2>Compare</h2><form method=\"get\" action=\"/pulsimo/compare.php\"><input type=\"hidden\" "
            "name=\"a\" value=\"" +
            Number(id) + "\"><label>With<select name=\"b\">" + choices +
            "</select></label><button type=\"submit\">Compare</button></form>";
    body += "<p class=\"note\">Percentiles are of each machine's best verified score. " +
            std::string(kPlausibilityRule) + "</p>";
    return HtmlPage(model->name, body);
}

Response Pages::Compare(const std::string& query) {
    const Parameters p = ParseQuery(query, {"a", "b"});
    std::vector<ModelStats> models;
    for (const char* name : {"a", "b"}) {
        const int64_t id = RequiredId(p, name);
        auto model = storage_.Model(id);
        if (!model) throw PageError(404, "there is no processor model " + Number(id));
        models.push_back(std::move(*model));
    }
    std::string body = "<div class=\"pair\" id=\"compare\">";
    for (const ModelStats& m : models) {
        body += "<div><h2>" + ModelLink(m.id, m.name) + "</h2><p>" + Escape(VendorName(m.vendor)) +
                "</p><table class=\"stats\">" + StatsRows(m) + "</table>" +
                HistogramSvg(storage_.ModelHistogram(m.id), std::nullopt, "Best scores of " + m.name) + "</div>";
    }
    body += "</div>\n";
    if (models[0].median > 0 && models[1].median > 0) {
        const double ratio = static_cast<double>(models[1].median) / static_cast<double>(models[0].median);
        char text[64];
        std::snprintf(text, sizeof text, "%+.0f%%", (ratio - 1) * 100);
        body += "<p id=\"difference\">The second model's median is " + std::string(text) + " against the first's.</p>";
    }
    return HtmlPage("Compare processors", body);
}

Response Pages::Home() {
    const auto vendors = storage_.Vendors();
    int64_t machines = 0;
    for (const VendorCount& v : vendors) machines += v.machines;
    std::string body =
        "<p>Pulsimo measures how fast your processor really runs. This site keeps the scores its users submit "
        "from the result window: each machine's best, ranked, by processor model and vendor.</p>\n"
        "<form method=\"get\" action=\"/pulsimo/cpulist.php\"><label>Find a processor<input name=\"q\" "
        "placeholder=\"e.g. Core i7\"></label><button type=\"submit\">Search</button></form>\n";
    body += "<p id=\"count\">" + Plural(machines, "machine", "machines") + " so far";
    if (!vendors.empty()) {
        body += ": ";
        for (size_t i = 0; i < vendors.size(); ++i)
            body += std::string(i ? ", " : "") + "<a href=\"/pulsimo/cpulist.php?vendor=" + Escape(vendors[i].vendor) +
                    "\">" + Escape(VendorName(vendors[i].vendor)) + "</a> " + Grouped(vendors[i].machines);
    }
    body += ".</p>\n";
    const ModelPage popular = storage_.Models({"", "", 0, 10, ModelQuery::Figures::Medians});
    if (!popular.rows.empty()) {
        body +=
            "<h2>Most measured processors</h2><div class=\"scroll\"><table><thead><tr><th>Processor</th><th "
            "class=\"n\">Machines</th><th class=\"n\">Median (MHz)</th></tr></thead><tbody>";
        for (const ModelStats& m : popular.rows)
            body += "<tr><td>" + ModelLink(m.id, m.name) + "</td><td class=\"n\">" + Number(m.machines) +
                    "</td><td class=\"n\">" + Number(m.median) + "</td></tr>";
        body += "</tbody></table></div><p><a href=\"/pulsimo/models.php\">Every model</a></p>\n";
    }
    const BestPage fastest = storage_.Best({"", "", 0, 0, 10});
    if (!fastest.rows.empty()) {
        body +=
            "<h2>Fastest machines</h2><div class=\"scroll\"><table><thead><tr><th class=\"n\">Rank</th><th "
            "class=\"n\">Speed (MHz)</th><th>Processor</th></tr></thead><tbody>";
        for (const RankedScore& row : fastest.rows)
            body += "<tr><td class=\"n\">" + Number(row.rank) + "</td><td class=\"n\">" + Number(row.best.speed) +
                    "</td><td>" + ModelLink(row.model, ModelName(row.best.cpudesc)) + "</td></tr>";
        body += "</tbody></table></div><p><a href=\"/pulsimo/cpulist.php\">The whole list</a></p>\n";
    }
    body += "<p class=\"note\">" + std::string(kPlausibilityRule) +
            " Machine identities are kept only as keyed hashes and never shown. Times are UTC.</p>";
    return HtmlPage("Pulsimo CPU scores", body);
}

Response Pages::About() {
    return HtmlPage("Pulsimo",
                    "<p>Pulsimo measures how fast your processor really runs, and lets you compare the result "
                    "with other people's.</p><p><a href=\"/pulsimo/cpulist.php\">The CPU scores</a></p>");
}

Response Pages::Donations() {
    return HtmlPage("Donations", "<p>Thank you for thinking of it. This score site takes no donations.</p>");
}

}  // namespace scores
