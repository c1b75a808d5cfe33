#include "server/Site.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "server/Html.h"
#include "server/Identity.h"
#include "server/Processor.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

constexpr int64_t kPageMax = 1000000;
constexpr int64_t kOffsetMax = 1000000000;
constexpr int64_t kIdMax = INT64_MAX / 2;
constexpr int64_t kModelsPerPage = 50;
constexpr int64_t kModelRows = 10;  // fastest machines on a model's page
constexpr size_t kAllowancesMax = 100000;
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr const char* kPlausibilityRule =
    "A score counts when it is at most 3.5 times the published speed (the room boost clocks need) and at most "
    "9000 MHz; others are kept but not ranked.";

// A failure as a page a visitor can leave: the reason and the way back.
class PageError : public std::runtime_error {
public:
    PageError(int status, const std::string& reason) : std::runtime_error(reason), status(status) {}
    int status;
};

std::string Number(int64_t n) { return std::to_string(n); }

std::string Date(int64_t seconds) { return IsoTime(seconds).substr(0, 10); }

// "2026-03-08 19:20 UTC".
std::string ShownTime(int64_t seconds) {
    const std::string iso = IsoTime(seconds);
    return iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC";
}

std::string Mhz(int64_t speed) { return Grouped(speed) + " MHz"; }

std::string Plural(int64_t n, const char* one, const char* many) { return Grouped(n) + " " + (n == 1 ? one : many); }

Response HtmlPage(std::string_view title, const std::string& body) { return {200, kHtml, Page(title, body), {}, {}}; }

Response ErrorPage(int status, const std::string& reason) {
    static const std::map<int, const char*> titles = {
        {400, "Bad request"       },
        {404, "Not found"         },
        {405, "Method not allowed"},
        {429, "Too many requests" },
        {500, "Site failure"      },
    };
    const auto found = titles.find(status);
    const std::string body = "<p id=\"reason\">" + Escape(reason) +
                             "</p>\n<p><a href=\"/pulsimo/cpulist.php\">Back to the CPU scores</a> · <a "
                             "href=\"/\">Home</a></p>";
    return {status, kHtml, Page(found == titles.end() ? "Error" : found->second, body), reason, {}};
}

Response JsonAnswer(const nlohmann::json& json, int status = 200, std::string note = {}) {
    return {status,
            kJson,
            json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
            std::move(note),
            {{"Access-Control-Allow-Origin", "*"}}};
}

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

int64_t WholeOr(const Parameters& p, const std::string& name, int64_t fallback, int64_t low, int64_t high) {
    return p.contains(name) ? CheckWhole(name, p.at(name), low, high) : fallback;
}

// The vendor filter: a group key, or any vendor text, which names its group.
std::string VendorFilter(const Parameters& p) {
    if (!p.contains("vendor") || p.at("vendor").empty()) return {};
    return VendorKey(CheckText("vendor", p.at("vendor")));
}

// The text filter, and a note when it is too short to search.
std::string TextFilter(const Parameters& p, std::string& note) {
    if (!p.contains("q")) return {};
    std::string q = ModelName(CheckText("q", p.at("q")));
    if (!q.empty() && CharacterCount(q) < kContainsMin) {
        note = "<p class=\"note\" id=\"short\">Type at least " + Number(kContainsMin) +
               " characters to search the processor names.</p>\n";
        return {};
    }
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

nlohmann::json ModelJson(const ModelStats& m) {
    return {
        {"id",       m.id                },
        {"vendor",   VendorName(m.vendor)},
        {"model",    m.name              },
        {"machines", m.machines          },
        {"best",     m.best              },
        {"p10",      m.p10               },
        {"median",   m.median            },
        {"p90",      m.p90               }
    };
}

}  // namespace

std::string IsoTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Site::Site(Storage& storage, Clock now, SiteOptions options)
    : storage_(storage), now_(std::move(now)), options_(options), secret_(storage.Secret()) {}

Response Site::Handle(const Request& request) {
    // A base address given with a closing slash makes "//pulsimo/..." of the program's addresses.
    std::string path = request.path;
    for (size_t twice; (twice = path.find("//")) != std::string::npos;) path.erase(twice, 1);
    const bool api = path.rfind("/pulsimo/api/", 0) == 0;
    try {
        if (request.method != "GET" && request.method != "HEAD") {
            Response r = ErrorPage(405, "method " + Quoted(request.method) + " is not allowed: the site answers GET");
            r.headers.emplace_back("Allow", path == "/pulsimo/addscore.php" ? "GET" : "GET, HEAD");
            return r;
        }
        return Route(request, path);
    } catch (const BadRequest& error) {
        if (api)
            return JsonAnswer(
                {
                    {"error", error.what()}
            },
                400, error.what());
        return ErrorPage(400, error.what());
    } catch (const PageError& error) {
        if (api)
            return JsonAnswer(
                {
                    {"error", error.what()}
            },
                error.status, error.what());
        return ErrorPage(error.status, error.what());
    } catch (const std::exception& error) {
        Response r = ErrorPage(500, "the site failed on this request; please try again later");
        r.note = error.what();
        return r;
    }
}

Response Site::Route(const Request& request, const std::string& path) {
    if (path == "/pulsimo/addscore.php") return AddScore(request);
    if (path == "/pulsimo/result.php") return Result(request.query);
    if (path == "/pulsimo/cpulist.php") return ScoreList(request.query);
    if (path == "/pulsimo/models.php") return ModelList(request.query);
    if (path == "/pulsimo/model.php") return ModelDetail(request.query);
    if (path == "/pulsimo/compare.php") return Compare(request.query);
    if (path == "/pulsimo/api/scores") return ApiScores(request.query);
    if (path == "/pulsimo/api/totals") return ApiTotals();
    if (path == "/pulsimo/api/models") return ApiModels(request.query);
    if (path == "/pulsimo/api/model") return ApiModel(request.query);
    if (path == "/meter/hitcount.php") return HitCount();
    if (path == "/healthz") return Health();
    if (path == "/" || path == "/index.html") return Home();
    if (path == "/pulsimo/index.htm")
        return HtmlPage("Pulsimo",
                        "<p>Pulsimo measures how fast your processor really runs, and lets you compare the result "
                        "with other people's.</p><p><a href=\"/pulsimo/cpulist.php\">The CPU scores</a></p>");
    if (path == "/pulsimo/paypal.htm")
        return HtmlPage("Donations", "<p>Thank you for thinking of it. This score site takes no donations.</p>");
    throw PageError(404, "no page at " + Quoted(request.path));
}

bool Site::Allow(const std::string& client) {
    if (options_.submitsPerMinute <= 0) return true;
    const auto burst = static_cast<double>(options_.submitsPerMinute);
    const int64_t now = now_();
    std::lock_guard lock(allowanceMutex_);
    if (allowances_.size() > kAllowancesMax) {
        // Clients whose allowance is full again need no entry.
        std::erase_if(allowances_, [&](const auto& entry) {
            return entry.second.tokens + static_cast<double>(now - entry.second.at) * burst / 60 >= burst;
        });
    }
    auto [at, added] = allowances_.try_emplace(client, Allowance{burst, now});
    Allowance& a = at->second;
    a.tokens = std::min(burst, a.tokens + static_cast<double>(now - a.at) * burst / 60);
    a.at = now;
    if (a.tokens < 1) return false;
    a.tokens -= 1;
    return true;
}

Response Site::AddScore(const Request& request) {
    // HEAD asks what GET would answer; it must not store.
    if (request.method == "HEAD") {
        Response r = ErrorPage(405, "a submission is sent with GET");
        r.headers.emplace_back("Allow", "GET");
        return r;
    }
    Submission s = ParseSubmission(
        ParseQuery(request.query, {"macaddress", "speed", "cpudesc", "vendor", "speedpub", "family", "ver"}, true));
    if (!Allow(request.client)) {
        Response r = ErrorPage(429, "too many submissions from your address: please wait a minute");
        r.headers.emplace_back("Retry-After", "60");
        return r;
    }
    s.machine = MachineKey(secret_, s.machine);
    s.submitted = now_();
    s.verified = Plausible(s.speed, PublishedMhz(s.speedpub, s.cpudesc));
    Added added;
    try {
        added = storage_.Add(s);
    } catch (const CommitUnknown& error) {
        Response r = ErrorPage(500,
                               "the score database did not confirm the submission: it may be stored. Look for it "
                               "in the list before you send it again.");
        r.note = error.what();
        return r;
    } catch (const StorageError& error) {
        Response r = ErrorPage(500, "the score database failed; nothing was stored. Please try again later.");
        r.note = error.what();
        return r;
    }
    // Stored: the answer sends the browser on to the result, so that a reload does not submit again.
    const std::string result = "/pulsimo/result.php?id=" + Number(added.id);
    Response r =
        HtmlPage("Score stored", "<p>Your score is stored: <a href=\"" + Escape(result) + "\">see the result</a>.</p>");
    r.status = 303;
    r.headers.emplace_back("Location", result);
    return r;
}

Response Site::Result(const std::string& query) {
    const Parameters p = ParseQuery(query, {"id"});
    if (!p.contains("id")) throw BadRequest("parameter 'id' is missing");
    const int64_t id = CheckWhole("id", p.at("id"), 1, kIdMax);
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
        body +=
            "<p id=\"unverified\" class=\"warn\">Unverified: this score is far above what this processor can "
            "run, so it is not ranked. " +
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

Response Site::ScoreList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q", "model"});
    const int64_t page = WholeOr(p, "page", 1, 1, kPageMax);
    const std::string vendor = VendorFilter(p);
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

Response Site::ModelList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q"});
    const int64_t page = WholeOr(p, "page", 1, 1, kPageMax);
    const std::string vendor = VendorFilter(p);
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

Response Site::ModelDetail(const std::string& query) {
    const Parameters p = ParseQuery(query, {"id"});
    if (!p.contains("id")) throw BadRequest("parameter 'id' is missing");
    const int64_t id = CheckWhole("id", p.at("id"), 1, kIdMax);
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

Response Site::Compare(const std::string& query) {
    const Parameters p = ParseQuery(query, {"a", "b"});
    std::vector<ModelStats> models;
    for (const char* name : {"a", "b"}) {
        if (!p.contains(name)) throw BadRequest(std::string("parameter '") + name + "' is missing");
        const int64_t id = CheckWhole(name, p.at(name), 1, kIdMax);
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

Response Site::Home() {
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

Response Site::ApiScores(const std::string& query) {
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor"});
    const int64_t limit = WholeOr(p, "limit", kApiLimitDefault, 1, kApiLimitMax);
    const int64_t offset = WholeOr(p, "offset", 0, 0, kOffsetMax);
    const std::string vendor = p.contains("vendor") ? CheckText("vendor", p.at("vendor")) : "";
    auto list = nlohmann::json::array();
    for (const Submission& s : storage_.Submissions(limit, offset, vendor))
        list.push_back({
            {"machine",   s.machine           },
            {"speed",     s.speed             },
            {"cpudesc",   s.cpudesc           },
            {"vendor",    s.vendor            },
            {"speedpub",  s.speedpub          },
            {"family",    s.family            },
            {"ver",       s.ver               },
            {"submitted", IsoTime(s.submitted)},
            {"verified",  s.verified          }
        });
    return JsonAnswer(list);
}

Response Site::ApiTotals() {
    auto vendors = nlohmann::json::array();
    int64_t machines = 0;
    for (const VendorCount& v : storage_.Vendors()) {
        machines += v.machines;
        vendors.push_back({
            {"vendor",   VendorName(v.vendor)},
            {"key",      v.vendor            },
            {"machines", v.machines          }
        });
    }
    return JsonAnswer({
        {"machines", machines                                                          },
        {"models",   storage_.Models({"", "", 0, 0, ModelQuery::Figures::Counts}).total},
        {"vendors",  vendors                                                           }
    });
}

Response Site::ApiModels(const std::string& query) {
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor", "q"});
    const int64_t limit = WholeOr(p, "limit", kApiLimitDefault, 1, kApiLimitMax);
    const int64_t offset = WholeOr(p, "offset", 0, 0, kOffsetMax);
    std::string note;
    const std::string contains = TextFilter(p, note);
    if (!note.empty()) throw BadRequest("q needs at least " + Number(kContainsMin) + " characters");
    const ModelPage page = storage_.Models({VendorFilter(p), contains, offset, limit});
    auto rows = nlohmann::json::array();
    for (const ModelStats& m : page.rows) rows.push_back(ModelJson(m));
    return JsonAnswer({
        {"total",  page.total},
        {"models", rows      }
    });
}

Response Site::ApiModel(const std::string& query) {
    const Parameters p = ParseQuery(query, {"id"});
    if (!p.contains("id")) throw BadRequest("parameter 'id' is missing");
    const int64_t id = CheckWhole("id", p.at("id"), 1, kIdMax);
    const auto model = storage_.Model(id);
    if (!model) throw PageError(404, "there is no processor model " + Number(id));
    nlohmann::json json = ModelJson(*model);
    auto histogram = nlohmann::json::array();
    for (const Bucket& b : storage_.ModelHistogram(id)) histogram.push_back({b.low, b.count});
    json["histogram"] = histogram;
    json["bucket_width"] = kBucketWidth;
    return JsonAnswer(json);
}

Response Site::HitCount() {
    const int64_t hits = storage_.Hit();
    return HtmlPage("Thank you for visiting", "<p id=\"hits\">Visits so far: " + Number(hits) + "</p>");
}

Response Site::Health() {
    storage_.Machines();
    return {200, "text/plain; charset=utf-8", "ok\n", {}, {}};
}

}  // namespace scores
