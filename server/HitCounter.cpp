/*
 * Counts and shows the site's visits. A GET first takes one from the client's per-minute
 * allowance, then increments the stored count; HEAD only reads the count and leaves the allowance
 * untouched.
 */
#include "server/HitCounter.h"

#include "server/Answers.h"
#include "server/Html.h"

namespace scores {

Response HitCounter::Answer(const Request& request) {
    if (request.method == "HEAD") return Shown(storage_.Hits());
    if (const int64_t wait = limiter_.Take(request.client, now_()); wait > 0)
        return TooMany(wait, "too many visits counted from your address: please wait a minute");
    return Shown(storage_.Hit());
}

Response HitCounter::Shown(int64_t hits) {
    Response r = HtmlPage("Thank you for visiting", "<p id=\"hits\">Visits so far: " + Grouped(hits) + "</p>");
    // Every visit changes it.
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

}  // namespace scores
