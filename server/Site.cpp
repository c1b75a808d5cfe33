/*
 * Answers each request as a plain function of it, with no sockets or HTTP library. Handle merges
 * doubled slashes and refuses any method but GET or HEAD. Route picks a handler by exact path.
 * Site owns the AddScore, Pages, Api and HitCounter handlers, all built on the same Storage.
 * Whatever they throw becomes a JSON error under /pulsimo/api/ and an error page elsewhere.
 */
#include "server/Site.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "common/ScoreSubmission.h"
#include "server/AddScore.h"
#include "server/Answers.h"
#include "server/Api.h"
#include "server/HitCounter.h"
#include "server/Pages.h"
#include "server/Query.h"

namespace scores {

// gmtime_r gives the UTC fields; a four-digit year yields the 20-character form, so the 32-byte
// buffer holds it.
std::string IsoTime(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// `now` is copied into AddScore before it is moved into HitCounter. That is sound only because
// addScore_ is declared, and so initialised, before hitCounter_.
Site::Site(Storage& storage, Clock now, SiteOptions options)
    : storage_(storage),
      addScore_(std::make_unique<AddScore>(storage, now, options)),
      pages_(std::make_unique<Pages>(storage)),
      api_(std::make_unique<Api>(storage)),
      hitCounter_(std::make_unique<HitCounter>(storage, std::move(now))) {}

Site::~Site() = default;

Response Site::Handle(const Request& request) {
    // A base address given with a closing slash makes "//pulsimo/..." of the program's addresses.
    std::string path = request.path;
    // Each pass drops one slash of the first pair found, so "///x" becomes "/x" after two passes.
    for (size_t twice; (twice = path.find("//")) != std::string::npos;) path.erase(twice, 1);
    // rfind from position 0 is a prefix test; it chooses whether failures answer in JSON or as a
    // page.
    const bool api = path.rfind("/pulsimo/api/", 0) == 0;
    const auto failure = [&](int status, const std::string& reason, const std::string& way = {}) {
        if (!api) return ErrorPage(status, reason, way);
        nlohmann::json error;
        error["error"] = reason;
        return JsonAnswer(error, status, reason);
    };
    try {
        if (request.method != "GET" && request.method != "HEAD") {
            Response r = ErrorPage(405, "method " + Quoted(request.method) + " is not allowed: the site answers GET");
            // The submission path's Allow header lists only GET; every other path lists GET, HEAD.
            r.headers.emplace_back("Allow", path == common::kSubmissionPath ? "GET" : "GET, HEAD");
            return r;
        }
        return Route(request, path);
    } catch (const BadRequest& error) {
        return failure(400, error.what());
    } catch (const PageError& error) {
        return failure(error.status, error.what(), error.way);
    } catch (const std::exception& error) {
        // Any other exception gets an HTML 500 even on API paths. Its text goes only into the log
        // note, never into the body.
        Response r = ErrorPage(500, "the site failed on this request; please try again later");
        r.note = error.what();
        return r;
    }
}

Response Site::Route(const Request& request, const std::string& path) {
    if (path == common::kSubmissionPath) return addScore_->Answer(request);
    if (path == "/pulsimo/result.php") return pages_->Result(request.query);
    if (path == "/pulsimo/cpulist.php") return pages_->ScoreList(request.query);
    if (path == "/pulsimo/models.php") return pages_->ModelList(request.query);
    if (path == "/pulsimo/model.php") return pages_->ModelDetail(request.query);
    if (path == "/pulsimo/compare.php") return pages_->Compare(request.query);
    if (path == "/pulsimo/api/scores") return api_->Scores(request.query);
    if (path == "/pulsimo/api/totals") return api_->Totals();
    if (path == "/pulsimo/api/models") return api_->Models(request.query);
    if (path == "/pulsimo/api/model") return api_->Model(request.query);
    if (path == "/meter/hitcount.php") return hitCounter_->Answer(request);
    if (path == "/healthz") return Health();
    if (path == "/" || path == "/index.html") return pages_->Home();
    if (path == "/pulsimo/index.htm") return pages_->About();
    if (path == "/pulsimo/paypal.htm") return pages_->Donations();
    if (path == "/favicon.svg" || path == "/favicon.ico") return Icon();
    // The 404 quotes the path as the client sent it, before slashes were merged.
    throw PageError(404, "no page at " + Quoted(request.path));
}

// A gauge on the site's dark blue, as the browser's tab shows it.
Response Site::Icon() {
    return {200,
            "image/svg+xml",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\"><rect width=\"32\" height=\"32\" "
            "rx=\"6\" fill=\"#224\"/><path d=\"M6 23a10 10 0 0 1 20 0\" fill=\"none\" stroke=\"#fff\" "
            "stroke-width=\"3\"/><path d=\"M16 23l6-9\" stroke=\"#f5b400\" stroke-width=\"3\" "
            "stroke-linecap=\"round\"/></svg>\n",
            {},
            {}};
}

Response Site::Health() {
    // The count itself is unused; the query only proves the database answers, and a failure throws
    // into Handle's 500.
    storage_.Machines();
    return {200, "text/plain; charset=utf-8", "ok\n", {}, {}};
}

}  // namespace scores
