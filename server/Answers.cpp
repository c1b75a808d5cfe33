/*
 * Builds the Response values the handlers return: HTML pages in the site's frame, error pages
 * titled by status, the 429 answer and JSON documents. ErrorPage keeps the plain reason as the
 * response's note beside the escaped page, and TooMany adds its header to an ErrorPage.
 */
#include "server/Answers.h"

#include <nlohmann/json.hpp>

#include <map>
#include <utility>

#include "server/Html.h"

namespace scores {

Response HtmlPage(std::string_view title, const std::string& body) { return {200, kHtml, Page(title, body), {}, {}}; }

Response ErrorPage(int status, const std::string& reason, const std::string& way) {
    // A status missing from this table is titled "Error".
    static const std::map<int, const char*> titles = {
        {400, "Bad request"       },
        {403, "Forbidden"         },
        {404, "Not found"         },
        {405, "Method not allowed"},
        {429, "Too many requests" },
        {500, "Site failure"      },
    };
    const auto found = titles.find(status);
    // The reason is escaped, but `way` goes in as it is, so it must already be HTML.
    const std::string body = "<p id=\"reason\">" + Escape(reason) + "</p>\n" + way +
                             "<p><a href=\"/pulsimo/cpulist.php\">Back to the CPU scores</a> · <a "
                             "href=\"/\">Home</a></p>";
    return {status, kHtml, Page(found == titles.end() ? "Error" : found->second, body), reason, {}};
}

Response TooMany(int64_t waitSeconds, const std::string& reason) {
    // A wait of 1 reads "1 second" and a wait of 30 reads "30 seconds".
    Response r = ErrorPage(
        429, reason + ": try again in " + std::to_string(waitSeconds) + (waitSeconds == 1 ? " second" : " seconds"));
    r.headers.emplace_back("Retry-After", std::to_string(waitSeconds));
    return r;
}

Response JsonAnswer(const nlohmann::json& json, int status, std::string note) {
    // A compact dump; invalid UTF-8 in a string is replaced rather than throwing while the answer
    // is built.
    return {status,
            kJson,
            json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
            std::move(note),
            {{"Access-Control-Allow-Origin", "*"}}};
}

}  // namespace scores
