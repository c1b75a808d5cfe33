#include "server/Site.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "server/Html.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

constexpr int64_t kPageMax = 1000000;
constexpr int64_t kOffsetMax = 1000000000;

Response Text(int status, std::string body, std::string note = {}) {
    return {status, "text/plain; charset=utf-8", std::move(body) + "\n", std::move(note)};
}

std::string Number(int64_t n) { return std::to_string(n); }

std::string Date(int64_t seconds) { return IsoTime(seconds).substr(0, 10); }

std::string ListLink(int64_t page, const std::string& vendor, const std::string& contains) {
    std::string link = "/pulsimo/cpulist.php?page=" + Number(page);
    if (!vendor.empty()) link += "&vendor=" + PercentEncode(vendor);
    if (!contains.empty()) link += "&q=" + PercentEncode(contains);
    return Escape(link);
}

constexpr std::string_view kSimplePages[][3] = {
    {"/",                   "Pulsimo CPU scores",
     "<p>This site keeps the scores that Pulsimo users submit from the result window.</p>"
     "<p><a href=\"/pulsimo/cpulist.php\">See the CPU scores</a> or "
     "<a href=\"/pulsimo/index.htm\">read about Pulsimo</a>.</p>"                                                           },
    {"/pulsimo/index.htm",  "Pulsimo",
     "<p>Pulsimo measures how fast your processor really runs, and lets you compare the result "
     "with other people's.</p><p><a href=\"/pulsimo/cpulist.php\">The CPU scores</a></p>"                                   },
    {"/pulsimo/paypal.htm", "Donations",          "<p>Thank you for thinking of it. This score site takes no donations.</p>"},
};

}  // namespace

std::string IsoTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Site::Site(Storage& storage, Clock now) : storage_(storage), now_(std::move(now)) {}

Response Site::Handle(const Request& request) {
    if (request.method != "GET" && request.method != "HEAD")
        return Text(405, "method " + Quoted(request.method) + " is not allowed: the site answers GET only");
    // A base address given with a closing slash makes "//pulsimo/..." of the program's addresses.
    std::string path = request.path;
    for (size_t twice; (twice = path.find("//")) != std::string::npos;) path.erase(twice, 1);
    try {
        if (path == "/pulsimo/addscore.php") return AddScore(request.query);
        if (path == "/pulsimo/cpulist.php") return ScoreList(request.query);
        if (path == "/pulsimo/api/scores") return ApiScores(request.query);
        if (path == "/meter/hitcount.php") return HitCount();
        if (path == "/healthz") return Health();
        for (const auto& [page, title, body] : kSimplePages)
            if (path == page) return {200, "text/html; charset=utf-8", Page(title, body), {}};
        return Text(404, "no page at " + Quoted(request.path));
    } catch (const BadRequest& error) {
        return Text(400, error.what(), error.what());
    } catch (const StorageError& error) {
        return Text(500, "the score database failed; nothing was stored", error.what());
    } catch (const std::exception& error) {
        return Text(500, "the site failed on this request", error.what());
    }
}

Response Site::AddScore(const std::string& query) {
    Submission s =
        ParseSubmission(ParseQuery(query, {"macaddress", "speed", "cpudesc", "vendor", "speedpub", "family", "ver"}));
    s.submitted = now_();
    const Stored stored = storage_.Add(s);
    std::string body = "<p id=\"score\">Your score: <strong>" + Number(s.speed) + " MHz</strong></p>";
    body += "<p id=\"rank\">Rank <strong>" + Number(stored.rank) + "</strong> of " + Number(stored.machines) +
            (stored.machines == 1 ? " machine" : " machines") + "</p>";
    body += "<table><tr><th>Processor</th><td>" + Escape(s.cpudesc) + "</td></tr><tr><th>Vendor</th><td>" +
            Escape(s.vendor) + "</td></tr><tr><th>Published speed</th><td>" + Escape(s.speedpub) +
            "</td></tr><tr><th>Family</th><td>" + Escape(s.family) + "</td></tr></table>";
    body += "<h2>Best scores of all machines</h2>" + HistogramSvg(storage_.Histogram(), s.speed);
    body += "<p><a href=\"/pulsimo/cpulist.php\">See the full list</a></p>";
    return {200, "text/html; charset=utf-8", Page("Score stored", body), {}};
}

Response Site::ScoreList(const std::string& query) {
    const Parameters p = ParseQuery(query, {"page", "vendor", "q"});
    const int64_t page = p.contains("page") ? CheckWhole("page", p.at("page"), 1, kPageMax) : 1;
    const std::string vendor = p.contains("vendor") ? CheckText("vendor", p.at("vendor")) : "";
    const std::string contains = p.contains("q") ? CheckText("q", p.at("q")) : "";

    const BestPage list = storage_.Best({vendor, contains, (page - 1) * kRowsPerPage, kRowsPerPage});
    const int64_t pages = std::max<int64_t>(1, (list.total + kRowsPerPage - 1) / kRowsPerPage);

    std::string body =
        "<form method=\"get\" action=\"/pulsimo/cpulist.php\">"
        "<label>Vendor <input name=\"vendor\" value=\"" +
        Escape(vendor) +
        "\"></label>"
        "<label>Processor contains <input name=\"q\" value=\"" +
        Escape(contains) +
        "\"></label>"
        "<button type=\"submit\">Filter</button></form>\n";
    body += "<p id=\"count\">" + Number(list.total) + (list.total == 1 ? " machine" : " machines") + ", page " +
            Number(page) + " of " + Number(pages) + "</p>\n";
    body += HistogramSvg(storage_.Histogram(), std::nullopt) + "\n";
    body +=
        "<table id=\"scores\"><thead><tr><th>Rank</th><th>Speed (MHz)</th><th>Processor</th><th>Vendor</th>"
        "<th>Published speed</th><th>Date</th></tr></thead><tbody>\n";
    for (const RankedScore& row : list.rows) {
        const Submission& s = row.best;
        body += "<tr><td class=\"n\">" + Number(row.rank) + "</td><td class=\"n\">" + Number(s.speed) + "</td><td>" +
                Escape(s.cpudesc) + "</td><td>" + Escape(s.vendor) + "</td><td>" + Escape(s.speedpub) + "</td><td>" +
                Date(s.submitted) + "</td></tr>\n";
    }
    body += "</tbody></table>\n<nav id=\"pages\">";
    if (page > 1) body += "<a rel=\"prev\" href=\"" + ListLink(page - 1, vendor, contains) + "\">Previous</a>";
    if (page < pages) body += "<a rel=\"next\" href=\"" + ListLink(page + 1, vendor, contains) + "\">Next</a>";
    body += "</nav>";
    return {200, "text/html; charset=utf-8", Page("CPU scores", body), {}};
}

Response Site::ApiScores(const std::string& query) {
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor"});
    const int64_t limit = p.contains("limit") ? CheckWhole("limit", p.at("limit"), 1, kApiLimitMax) : kApiLimitDefault;
    const int64_t offset = p.contains("offset") ? CheckWhole("offset", p.at("offset"), 0, kOffsetMax) : 0;
    const std::string vendor = p.contains("vendor") ? CheckText("vendor", p.at("vendor")) : "";
    auto list = nlohmann::json::array();
    for (const Submission& s : storage_.Submissions(limit, offset, vendor))
        list.push_back({
            {"macaddress", s.machine           },
            {"speed",      s.speed             },
            {"cpudesc",    s.cpudesc           },
            {"vendor",     s.vendor            },
            {"speedpub",   s.speedpub          },
            {"family",     s.family            },
            {"ver",        s.ver               },
            {"submitted",  IsoTime(s.submitted)}
        });
    return {200, "application/json", list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", {}};
}

Response Site::HitCount() {
    const int64_t hits = storage_.Hit();
    return {200,
            "text/html; charset=utf-8",
            Page("Thank you for visiting", "<p id=\"hits\">Visits so far: " + Number(hits) + "</p>"),
            {}};
}

Response Site::Health() {
    storage_.Machines();
    return Text(200, "ok");
}

}  // namespace scores
