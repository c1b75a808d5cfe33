#include "server/AddScore.h"

#include <utility>

#include "server/Answers.h"
#include "server/Html.h"
#include "server/Identity.h"
#include "server/Plausibility.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

AddScore::AddScore(Storage& storage, Site::Clock now, SiteOptions options)
    : storage_(storage), now_(std::move(now)), secret_(storage.Secret()), limiter_(options.submitsPerMinute) {}

Response AddScore::Answer(const Request& request) {
    // HEAD asks what GET would answer; it must not store.
    if (request.method == "HEAD") {
        Response r = ErrorPage(405, "a submission is sent with GET");
        r.headers.emplace_back("Allow", "GET");
        return r;
    }
    // Only the program submits: it has the browser open the address, which browsers send as
    // a top-level navigation of the user's own (Sec-Fetch-Site: none). A page elsewhere that
    // loads the address in an image, a frame or a script would store scores in its
    // visitors' names. A browser too old to say is let through, within the allowance.
    if (!request.fetchSite.empty() && request.fetchSite != "none")
        throw PageError(
            403, "a submission is taken only from the program, not from a page (" + Quoted(request.fetchSite) + ")");
    if (!request.fetchDest.empty() && request.fetchDest != "document")
        throw PageError(403, "a submission is taken only as a page of its own, not as " + Quoted(request.fetchDest));
    Submission s = ParseSubmission(request.query);
    if (const int64_t wait = limiter_.Take(request.client, now_()); wait > 0)
        return TooMany(wait, "too many submissions from your address");
    s.machine = MachineKey(secret_, s.machine);
    s.submitted = now_();
    std::optional<Spread> spread;
    if (const auto model = storage_.ModelFor(s)) spread = Spread{model->machines, model->median, model->mad};
    const Standing standing = Judge(s.speed, {RatedMhz(s.cpudesc), SpeedTextMhz(s.speedpub), spread});
    s.verified = standing == Standing::Verified;
    s.outlier = standing == Standing::Outlier;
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
    const std::string result = "/pulsimo/result.php?id=" + std::to_string(added.id);
    Response r =
        HtmlPage("Score stored", "<p>Your score is stored: <a href=\"" + Escape(result) + "\">see the result</a>.</p>");
    r.status = 303;
    r.headers.emplace_back("Location", result);
    return r;
}

}  // namespace scores
