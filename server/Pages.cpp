/*
 * Builds the HTML pages of the score site from Storage queries. Each public Pages method parses
 * its query string against a fixed list of allowed parameter names and reads the figures it needs
 * from storage_. It then assembles the markup as strings, using Escape, Grouped, the histogram
 * helpers and HtmlPage. A bad parameter throws BadRequest; a missing submission or model, or a
 * page past the end of a list, throws PageError with status 404. Filters carries the vendor,
 * search words, model and sort through forms, page links and heading links, so moving between
 * pages keeps the choices the visitor made.
 */
#include "server/Pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "server/Answers.h"
#include "server/Html.h"
#include "server/Plausibility.h"
#include "server/Processor.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

// Upper bound for the page parameter of both lists.
constexpr int64_t kPageMax = 1000000;
constexpr int64_t kModelsPerPage = 50;
constexpr int64_t kModelRows = 10;  // fastest machines on a model's page

// The orders of the by-model list, by the value of its "sort" parameter.
struct ModelOrder {
    const char* key;
    ModelQuery::Order order;
    const char* column;
};
constexpr ModelOrder kModelOrders[] = {
    {"machines", ModelQuery::Order::Machines, "Machines"    },
    {"median",   ModelQuery::Order::Median,   "Median (MHz)"},
    {"best",     ModelQuery::Order::Best,     "Best (MHz)"  },
};

std::string Number(int64_t n) { return std::to_string(n); }

// The first ten characters of IsoTime give the date as YYYY-MM-DD; ShownTime below also takes the
// hour and minute, which start at offset 11.
std::string Date(int64_t seconds) { return IsoTime(seconds).substr(0, 10); }

// "2026-03-08 19:20 UTC".
std::string ShownTime(int64_t seconds) {
    const std::string iso = IsoTime(seconds);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

std::string Mhz(int64_t speed) { return Grouped(speed) + " MHz"; }

std::string Plural(int64_t n, const char* one, const char* many) { return Grouped(n) + " " + (n == 1 ? one : many); }

// A number cell of a table.
std::string Cell(const std::string& html, const char* more = "") {
    // The class is always "n" for a number cell, plus any extra class: Cell(x, "wide") gives
    // class="n wide".
    return std::string("<td class=\"n") + (*more ? " " : "") + more + "\">" + html + "</td>";
}

// The filters of the score list and the by-model list, and the address of one of their pages.
struct Filters {
    std::string vendor;
    std::string contains;
    int64_t model = 0;
    std::string sort;

    // The sort order is not a filter, so Any ignores it; only vendor, search words and model
    // narrow a list.
    bool Any() const { return !vendor.empty() || !contains.empty() || model != 0; }
    std::string Link(const char* path, int64_t page) const {
        // The page always comes first, and empty filters are left out. A list on page 3 filtered
        // to model 7 links to "/pulsimo/cpulist.php?page=3&model=7". The finished link is escaped
        // as a whole because it goes into an href attribute.
        std::string link = std::string(path) + "?page=" + Number(page);
        if (!vendor.empty()) link += "&vendor=" + PercentEncode(vendor);
        if (!contains.empty()) link += "&q=" + PercentEncode(contains);
        if (model != 0) link += "&model=" + Number(model);
        // The sort value is not encoded; it is only ever set from a kModelOrders key.
        if (!sort.empty()) link += "&sort=" + sort;
        return Escape(link);
    }
};

std::string ModelLink(int64_t id, const std::string& text) {
    // A model with an empty name still gets visible link text.
    return "<a href=\"/pulsimo/model.php?id=" + Number(id) + "\">" + Escape(text.empty() ? "(no name)" : text) + "</a>";
}

std::string ResultLink(int64_t submission, const std::string& text) {
    // `text` is put in as it is; every caller passes a Grouped number.
    return "<a href=\"/pulsimo/result.php?id=" + Number(submission) + "\">" + text + "</a>";
}

// A page past the last: the reason, and the way to the last page.
void CheckPage(int64_t page, int64_t pages, const Filters& filters, const char* path) {
    // `pages` is at least 1, so page 1 of an empty list never fails here. Only a page past the end
    // throws, and the error links to the last page with the same filters.
    if (page > pages)
        throw PageError(404,
                        "there is no page " + Grouped(page) + " of this list: it has " + Plural(pages, "page", "pages"),
                        "<p id=\"last\"><a href=\"" + filters.Link(path, pages) + "\">Go to the last page (" +
                            Grouped(pages) + ")</a></p>\n");
}

// The list's filter form: a vendor group drop-down with counts and the words of the
// processor names, as they were searched.
std::string FilterForm(const char* action, const std::vector<VendorCount>& vendors, const Filters& filters) {
    std::string form = std::string("<form method=\"get\" action=\"") + action +
                       "\"><label>Vendor<select name=\"vendor\"><option value=\"\">All vendors</option>";
    for (const VendorCount& v : vendors)
        form += "<option value=\"" + Escape(v.vendor) + "\"" + (v.vendor == filters.vendor ? " selected" : "") + ">" +
                Escape(VendorName(v.vendor)) + " (" + Grouped(v.machines) + ")</option>";
    form += "</select></label><label>Processor<input name=\"q\" value=\"" + Escape(filters.contains) +
            "\" placeholder=\"e.g. Core i7\"></label>";
    // Model and sort travel in hidden fields, so filtering keeps them. The page number is not
    // carried, so a new filter starts at page 1.
    if (filters.model != 0) form += "<input type=\"hidden\" name=\"model\" value=\"" + Number(filters.model) + "\">";
    if (!filters.sort.empty()) form += "<input type=\"hidden\" name=\"sort\" value=\"" + Escape(filters.sort) + "\">";
    return form + "<button type=\"submit\">Filter</button></form>\n";
}

std::string StatsRows(const ModelStats& m) {
    return "<tr><th>Machines</th><td class=\"n\">" + Grouped(m.machines) +
           "</td></tr><tr><th>Best</th><td class=\"n\">" + Mhz(m.best) +
           "</td></tr><tr><th>90th percentile</th><td class=\"n\">" + Mhz(m.p90) +
           "</td></tr><tr><th>Median</th><td class=\"n\">" + Mhz(m.median) +
           "</td></tr><tr><th>10th percentile</th><td class=\"n\">" + Mhz(m.p10) + "</td></tr>";
}

// The choices of a compare form; `chosen` is selected.
std::string ModelChoices(const std::vector<ModelStats>& models, int64_t chosen, int64_t without = 0) {
    std::string choices;
    // `without` drops one model from the choices, so that a model's own page does not offer to
    // compare it with itself.
    for (const ModelStats& m : models)
        if (m.id != without)
            choices += "<option value=\"" + Number(m.id) + "\"" + (m.id == chosen ? " selected" : "") + ">" +
                       Escape(m.name) + "</option>";
    return choices;
}

}  // namespace

Response Pages::Result(const std::string& query) {
    // Only "id" is allowed in the query, and it must be present.
    const int64_t id = RequiredId(ParseQuery(query, {"id"}), "id");
    const auto found = storage_.Find(id);
    if (!found) throw PageError(404, "there is no submission " + Grouped(id));
    const Submission& s = found->submission;
    const int64_t machines = storage_.Machines();
    std::string body =
        "<p id=\"score\">This run: <strong>" + Mhz(s.speed) + "</strong>, " + ShownTime(s.submitted) + "</p>\n";
    // Only a verified run is ranked. An unverified one is marked either as an outlier or as
    // lacking any basis to judge it, and the plausibility rule follows.
    if (s.verified) {
        // The std::max keeps the count at 1 or more, so the line never reads "of 0 machines".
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
    // The machine's best can be a different submission from the one this page shows, with its own
    // date and rank.
    if (const auto best = storage_.BestOf(s.machine)) {
        body += "<p id=\"best\">This machine's best: <strong>" + Mhz(best->best.speed) + "</strong> (" +
                Date(best->best.submitted) + " UTC), rank " + Grouped(best->rank) + "</p>\n";
    }
    body += Scrolled("<table><tr><th>Processor</th><td>" + ModelLink(found->model, ModelName(s.cpudesc)) +
                     "</td></tr><tr><th>As reported</th><td>" + Escape(s.cpudesc) +
                     "</td></tr><tr><th>Vendor</th><td>" + Escape(VendorName(VendorKey(s.vendor))) + " (" +
                     Escape(s.vendor) + ")</td></tr><tr><th>Published speed</th><td>" + Escape(s.speedpub) +
                     "</td></tr><tr><th>Family</th><td>" + Escape(s.family) + "</td></tr></table>") +
            "\n";
    // The model block is shown only when the model exists and at least one machine counts toward
    // it.
    if (const auto model = storage_.Model(found->model); model && model->machines > 0) {
        body += "<p id=\"model\">Machines with this processor: " + Grouped(model->machines) + ", median <strong>" +
                Mhz(model->median) + "</strong>.";
        // Only a verified run stands among them.
        if (s.verified) {
            const int64_t below = storage_.ModelBelow(model->id, s.speed);
            // The percentile is the share of the model's machines that are slower, rounded down:
            // 37 below out of 50 machines gives floor(74.0) = 74.
            const auto percentile = static_cast<int64_t>(
                std::floor(100.0 * static_cast<double>(below) / static_cast<double>(model->machines)));
            body +=
                " This run is faster than " + Number(percentile) + "% of them (percentile " + Number(percentile) + ").";
        }
        body += "</p>\n";
    }
    const auto histogram = storage_.Histogram();
    // The histogram of all machines' bests marks this run's speed, so the page shows where the run
    // falls.
    body += "<h2>Best scores of all machines</h2>" +
            HistogramSvg(histogram, s.speed,
                         "Best scores of all machines by speed, with this run's " + Mhz(s.speed) + " marked") +
            "\n" + HistogramTable(histogram) + "\n";
    body += "<p><a href=\"/pulsimo/cpulist.php\">See the full list</a> · " +
            ModelLink(found->model, "this processor's page") + "</p>";
    return HtmlPage("Result " + Grouped(id), body);
}

Response Pages::ScoreList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q", "model"});
    // Page defaults to 1 and must be from 1 to kPageMax.
    const int64_t page = OptionalWhole(p, "page", 1, 1, kPageMax);
    // Model 0 means no model filter. It is set only when the query names a model, and an unknown
    // model gives a 404 before any list is read.
    Filters filters{.vendor = VendorParameter(p), .contains = SearchParameter(p), .model = 0, .sort = {}};
    std::optional<ModelStats> model;
    if (p.contains("model")) {
        filters.model = RequiredId(p, "model");
        model = storage_.Model(filters.model);
        if (!model) throw PageError(404, "there is no processor model " + Grouped(filters.model));
    }

    const BestPage list =
        storage_.Best({filters.vendor, filters.contains, filters.model, (page - 1) * kRowsPerPage, kRowsPerPage});
    // Rounds up and never goes below 1: with 50 rows to a page, a total of 101 gives (101 + 49) /
    // 50 = 3 pages, and a total of 0 gives 1.
    const int64_t pages = std::max<int64_t>(1, (list.total + kRowsPerPage - 1) / kRowsPerPage);
    // The check comes after the query because it needs the total, which the query returns even for
    // a page past the end.
    CheckPage(page, pages, filters, "/pulsimo/cpulist.php");

    std::string body = FilterForm("/pulsimo/cpulist.php", storage_.Vendors(), filters);
    if (model)
        body += "<p id=\"filter\">Machines with the " + ModelLink(model->id, model->name) +
                " only. <a href=\"/pulsimo/cpulist.php\">All machines</a></p>\n";
    // An empty result ends the page early. The hint to try fewer filters appears only when a
    // filter is in use.
    if (list.total == 0) {
        body += "<p id=\"count\">No machines match" + std::string(filters.Any() ? ": try fewer filters" : " yet") +
                ". <a href=\"/pulsimo/cpulist.php\">All machines</a></p>\n";
        return HtmlPage("CPU scores", body);
    }
    body += "<p id=\"count\">" + Plural(list.total, "machine", "machines") + ", page " + Grouped(page) + " of " +
            Grouped(pages) + "</p>\n";
    body += HistogramSvg(list.histogram, std::nullopt,
                         filters.Any() ? "Best scores of the machines listed, by speed"
                                       : "Best scores of all machines by speed") +
            "\n" + HistogramTable(list.histogram) + "\n";
    // A filtered list ranks its machines among themselves and among all machines.
    if (filters.Any())
        body += "<p class=\"note\" id=\"ranks\">Rank: among the machines listed. Overall: among all machines.</p>\n";
    std::string table = "<table id=\"scores\"><thead><tr><th class=\"n\">Rank</th>" +
                        std::string(filters.Any() ? "<th class=\"n\">Overall</th>" : "") +
                        "<th class=\"n\">Speed (MHz)</th><th>Processor</th><th>Vendor</th><th class=\"wide\">Published "
                        "speed</th><th class=\"wide\">Date (UTC)</th></tr></thead><tbody>\n";
    for (const RankedScore& row : list.rows) {
        const Submission& s = row.best;
        // The Overall cell appears only with a filter set, matching the extra heading built above,
        // so every row has as many cells as the header.
        table += "<tr>" + Cell(Grouped(row.listRank)) + (filters.Any() ? Cell(Grouped(row.rank)) : "") +
                 Cell(ResultLink(row.submission, Grouped(s.speed))) + "<td>" +
                 ModelLink(row.model, ModelName(s.cpudesc)) + "</td><td>" + Escape(VendorName(VendorKey(s.vendor))) +
                 "</td><td class=\"wide\">" + Escape(s.speedpub) + "</td><td class=\"wide\">" + Date(s.submitted) +
                 "</td></tr>\n";
    }
    body += Scrolled(table + "</tbody></table>") + "\n" +
            PageLinks(page, pages, [&](int64_t n) { return filters.Link("/pulsimo/cpulist.php", n); });
    return HtmlPage("CPU scores", body);
}

Response Pages::ModelList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q", "sort"});
    const int64_t page = OptionalWhole(p, "page", 1, 1, kPageMax);
    Filters filters{.vendor = VendorParameter(p), .contains = SearchParameter(p), .model = 0, .sort = {}};
    // Sort defaults to machines. filters.sort is set only when the parameter is given, so links
    // from an unsorted list stay without it.
    const ModelOrder* order = &kModelOrders[0];
    if (p.contains("sort")) {
        const auto found = std::find_if(std::begin(kModelOrders), std::end(kModelOrders),
                                        [&](const ModelOrder& o) { return p.at("sort") == o.key; });
        // An unknown sort value is refused rather than ignored.
        if (found == std::end(kModelOrders))
            throw BadRequest("sort " + Quoted(p.at("sort")) + " is not one of machines, median and best");
        order = found;
        filters.sort = order->key;
    }
    // Medians are asked for because the table shows the median column.
    const ModelPage list = storage_.Models({filters.vendor, filters.contains, (page - 1) * kModelsPerPage,
                                            kModelsPerPage, ModelQuery::Figures::Medians, order->order});
    const int64_t pages = std::max<int64_t>(1, (list.total + kModelsPerPage - 1) / kModelsPerPage);
    CheckPage(page, pages, filters, "/pulsimo/models.php");
    std::string body = FilterForm("/pulsimo/models.php", storage_.Vendors(), filters);
    if (list.total == 0) {
        body += "<p id=\"count\">No processor models match. <a href=\"/pulsimo/models.php\">All models</a></p>\n";
        return HtmlPage("CPU scores by model", body);
    }
    body += "<p id=\"count\">" + Plural(list.total, "model", "models") + ", page " + Grouped(page) + " of " +
            Grouped(pages) + ", by " + (order->order == ModelQuery::Order::Machines ? "machines" : order->key) +
            "</p>\n";
    // Each figure's heading sorts by it.
    std::string headings;
    for (const ModelOrder& o : kModelOrders) {
        // Each heading links to page 1 of its own order with the current filters. The current
        // order gets aria-sort and an arrow, and Best gets the wide class like its cells.
        Filters sorted = filters;
        sorted.sort = o.key;
        const bool here = &o == order;
        headings += std::string("<th class=\"n") + (o.order == ModelQuery::Order::Best ? " wide" : "") + "\"" +
                    (here ? " aria-sort=\"descending\"" : "") + "><a href=\"" + sorted.Link("/pulsimo/models.php", 1) +
                    "\">" + o.column + (here ? " ▼" : "") + "</a></th>";
    }
    std::string table =
        "<table id=\"models\"><thead><tr><th>Processor</th><th>Vendor</th>" + headings + "</tr></thead><tbody>\n";
    for (const ModelStats& m : list.rows)
        table += "<tr><td>" + ModelLink(m.id, m.name) + "</td><td>" + Escape(VendorName(m.vendor)) + "</td>" +
                 Cell(Grouped(m.machines)) + Cell(Grouped(m.median)) + Cell(Grouped(m.best), "wide") + "</tr>\n";
    body += Scrolled(table + "</tbody></table>") + "\n" +
            PageLinks(page, pages, [&](int64_t n) { return filters.Link("/pulsimo/models.php", n); });
    // The compare form needs two models, and it preselects the first two rows of this page as a
    // and b.
    if (list.rows.size() >= 2)
        body +=
            "<h2>Compare two models</h2><form method=\"get\" action=\"/pulsimo/compare.php\"><label>First<select "
            "name=\"a\">" +
            ModelChoices(list.rows, list.rows[0].id) + "</select></label><label>Second<select name=\"b\">" +
            ModelChoices(list.rows, list.rows[1].id) +
            "</select></label><button type=\"submit\">Compare</button></form>";
    return HtmlPage("CPU scores by model", body);
}

Response Pages::ModelDetail(const std::string& query) {
    const int64_t id = RequiredId(ParseQuery(query, {"id"}), "id");
    const auto model = storage_.Model(id);
    if (!model) throw PageError(404, "there is no processor model " + Grouped(id));
    std::string body = "<p>Vendor: " + Escape(VendorName(model->vendor)) + "</p>\n";
    // A model can exist with no machine whose best verified score is on it; then the page ends
    // after the vendor line.
    if (model->machines == 0) {
        body += "<p id=\"count\">No machine has its best verified score on this model.</p>";
        return HtmlPage(model->name, body);
    }
    const auto histogram = storage_.ModelHistogram(id);
    body += "<div class=\"pair\"><div><table class=\"stats\" id=\"stats\">" + StatsRows(*model) +
            "</table></div><div>" +
            HistogramSvg(histogram, std::nullopt, "Best scores of this model's machines by speed") +
            HistogramTable(histogram) + "</div></div>\n";
    // Here Best is filtered to this model from offset 0 and takes the fastest kModelRows machines.
    // listRank is the rank within the model, and rank is the rank among all machines.
    const BestPage fastest = storage_.Best({"", "", id, 0, kModelRows});
    std::string table =
        "<table id=\"scores\"><thead><tr><th class=\"n\">Rank</th><th class=\"n\">Overall</th><th class=\"n\">Speed "
        "(MHz)</th><th class=\"wide\">Published speed</th><th>Date (UTC)</th></tr></thead><tbody>";
    for (const RankedScore& row : fastest.rows)
        table += "<tr>" + Cell(Grouped(row.listRank)) + Cell(Grouped(row.rank)) +
                 Cell(ResultLink(row.submission, Grouped(row.best.speed))) + "<td class=\"wide\">" +
                 Escape(row.best.speedpub) + "</td><td>" + Date(row.best.submitted) + "</td></tr>";
    body +=
        "<h2>Fastest machines</h2><p class=\"note\">Rank: among this model's machines. Overall: among all "
        "machines.</p>" +
        Scrolled(table + "</tbody></table>") + "\n<p><a href=\"/pulsimo/cpulist.php?model=" + Number(id) +
        "\">Every machine with this processor</a></p>\n";
    // The models to compare with are the first kModelsPerPage that storage returns with counts
    // only. The current model is left out, and the form is dropped when no other model remains.
    const ModelPage others = storage_.Models({"", "", 0, kModelsPerPage, ModelQuery::Figures::Counts});
    if (const std::string choices = ModelChoices(others.rows, 0, id); !choices.empty())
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
    std::vector<std::vector<Bucket>> histograms;
    // Both a and b are required and must exist. The histograms are pushed in the same order as the
    // models, so histograms[i] belongs to models[i].
    for (const char* name : {"a", "b"}) {
        const int64_t id = RequiredId(p, name);
        auto model = storage_.Model(id);
        if (!model) throw PageError(404, "there is no processor model " + Grouped(id));
        histograms.push_back(storage_.ModelHistogram(id));
        models.push_back(std::move(*model));
    }
    // Both drawn on one scale, so that the bars compare.
    const HistogramScale scale = ScaleOf(histograms);
    std::string body;
    // Both medians must be above zero because the first is a divisor. For a = 2000 and b = 2500
    // MHz, the difference is (1.25 − 1) × 100 = 25, which reads "25% higher than"; for 2000 and
    // 2004, 0.2 rounds to "0%", which reads "the same as".
    if (models[0].median > 0 && models[1].median > 0) {
        const double difference =
            (static_cast<double>(models[1].median) / static_cast<double>(models[0].median) - 1) * 100;
        char percent[32];
        // The absolute value is printed, and the words higher or lower carry the sign.
        std::snprintf(percent, sizeof percent, "%.0f%%", std::fabs(difference));
        const std::string how = std::string(percent) == "0%"
                                    ? "the same as"
                                    : std::string(percent) + (difference > 0 ? " higher than" : " lower than");
        body += "<p id=\"difference\">The median of the " + ModelLink(models[1].id, models[1].name) + ", " +
                Mhz(models[1].median) + ", is " + how + " that of the " + ModelLink(models[0].id, models[0].name) +
                ", " + Mhz(models[0].median) + ".</p>\n";
    }
    body += "<div class=\"pair\" id=\"compare\">";
    for (size_t i = 0; i < models.size(); ++i) {
        const ModelStats& m = models[i];
        body += "<div><h2>" + ModelLink(m.id, m.name) + "</h2><p>" + Escape(VendorName(m.vendor)) +
                "</p><table class=\"stats\">" + StatsRows(m) + "</table>" +
                HistogramSvg(histograms[i], std::nullopt, "Best scores of " + m.name, scale) +
                HistogramTable(histograms[i]) + "</div>";
    }
    body += "</div>\n";
    return HtmlPage("Compare processors", body);
}

Response Pages::Home() {
    const auto vendors = storage_.Vendors();
    // The home page total is the sum of the per-vendor machine counts, so it needs no query of its
    // own.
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
    // The first ten models storage returns in its default order, with medians for the table.
    const ModelPage popular = storage_.Models({"", "", 0, 10, ModelQuery::Figures::Medians});
    if (!popular.rows.empty()) {
        std::string table =
            "<table><thead><tr><th>Processor</th><th class=\"n\">Machines</th><th class=\"n\">Median "
            "(MHz)</th></tr></thead><tbody>";
        for (const ModelStats& m : popular.rows)
            table += "<tr><td>" + ModelLink(m.id, m.name) + "</td>" + Cell(Grouped(m.machines)) +
                     Cell(Grouped(m.median)) + "</tr>";
        body += "<h2>Most measured processors</h2>" + Scrolled(table + "</tbody></table>") +
                "<p><a href=\"/pulsimo/models.php\">Every model</a></p>\n";
    }
    // The ten fastest machines overall; with no filter, row.rank is the rank shown.
    const BestPage fastest = storage_.Best({"", "", 0, 0, 10});
    if (!fastest.rows.empty()) {
        std::string table =
            "<table><thead><tr><th class=\"n\">Rank</th><th class=\"n\">Speed "
            "(MHz)</th><th>Processor</th></tr></thead><tbody>";
        for (const RankedScore& row : fastest.rows)
            table += "<tr>" + Cell(Grouped(row.rank)) + Cell(ResultLink(row.submission, Grouped(row.best.speed))) +
                     "<td>" + ModelLink(row.model, ModelName(row.best.cpudesc)) + "</td></tr>";
        body += "<h2>Fastest machines</h2>" + Scrolled(table + "</tbody></table>") +
                "<p><a href=\"/pulsimo/cpulist.php\">The whole list</a></p>\n";
    }
    body += "<p class=\"note\">" + std::string(kPlausibilityRule) +
            " Machine identities are kept only as keyed hashes and never shown. Times are UTC.</p>";
    return HtmlPage("Pulsimo CPU scores", body);
}

Response Pages::About() {
    // Fixed pages that read nothing from storage.
    return HtmlPage("Pulsimo",
                    "<p>Pulsimo measures how fast your processor really runs, and lets you compare the result "
                    "with other people's.</p><p><a href=\"/pulsimo/cpulist.php\">The CPU scores</a></p>");
}

Response Pages::Donations() {
    return HtmlPage("Donations", "<p>Thank you for thinking of it. This score site takes no donations.</p>");
}

}  // namespace scores
