/*
 * Answers the JSON API from Storage. Each handler parses and range-checks its query, reads one
 * listing from storage, turns the rows into JSON and adds a next-page address when a page comes
 * back full. Scores moves on by the id of the last row ("before"). Models moves on by a
 * machines-and-id cursor ("after"). Both also take an offset, which the next addresses do not
 * carry.
 */
#include "server/Api.h"

#include <nlohmann/json.hpp>

#include "server/Answers.h"
#include "server/Processor.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

// The largest offset either list accepts; it is the upper bound handed to OptionalWhole.
constexpr int64_t kOffsetMax = 1000000000;

// The next page's address, as a Link header and for the JSON.
void LinkNext(Response& r, const std::string& next) { r.headers.emplace_back("Link", "<" + next + ">; rel=\"next\""); }

// A cursor of the models' list: the machines and the id of the last row of a page ("3400.17").
std::pair<int64_t, int64_t> ModelCursor(const std::string& text) {
    // The text is split at its first dot, so "3400.17" gives machines 3400 and id 17. Machines may
    // be 0, but the id must be at least 1. A text with no dot is refused before either part is
    // checked.
    const size_t dot = text.find('.');
    if (dot == std::string::npos) throw BadRequest("after " + Quoted(text) + " is not a cursor of this list");
    return {CheckWhole("after", text.substr(0, dot), 0, kIdMax), CheckWhole("after", text.substr(dot + 1), 1, kIdMax)};
}

// One shape for a model, used both in the models' list and by Model; the vendor key is shown as
// its name.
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

// "before" defaults to 0, a value a client cannot send because its smallest accepted value is 1.
// An absent vendor is passed on as the empty text.
Response Api::Scores(const std::string& query) {
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor", "before"});
    const int64_t limit = OptionalWhole(p, "limit", kApiLimitDefault, 1, kApiLimitMax);
    const int64_t offset = OptionalWhole(p, "offset", 0, 0, kOffsetMax);
    const int64_t before = OptionalWhole(p, "before", 0, 1, kIdMax);
    const std::string vendor = p.contains("vendor") ? CheckText("vendor", p.at("vendor")) : "";
    auto list = nlohmann::json::array();
    const auto rows = storage_.Submissions(limit, offset, vendor, before);
    // The JSON carries the submission's own fields only; the row's id is used just for the next
    // address.
    for (const auto& [id, model, s] : rows)
        list.push_back({
            {"machine",   s.machine           },
            {"speed",     s.speed             },
            {"cpudesc",   s.cpudesc           },
            {"vendor",    s.vendor            },
            {"speedpub",  s.speedpub          },
            {"family",    s.family            },
            {"ver",       s.ver               },
            {"submitted", IsoTime(s.submitted)},
            {"verified",  s.verified          },
            {"outlier",   s.outlier           }
        });
    Response r = JsonAnswer(list);
    // The next page starts below the last row, however many were added meanwhile.
    if (static_cast<int64_t>(rows.size()) == limit) {
        std::string next =
            "/pulsimo/api/scores?limit=" + std::to_string(limit) + "&before=" + std::to_string(rows.back().id);
        // Percent-encoded so that a vendor text holding "&" or spaces stays one parameter.
        if (!vendor.empty()) next += "&vendor=" + PercentEncode(vendor);
        LinkNext(r, next);
    }
    return r;
}

// The machines total is the sum of the per-vendor counts. The models total comes from an
// unfiltered Models query with offset and limit 0 that asks only for counts.
Response Api::Totals() {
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

Response Api::Models(const std::string& query) {
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor", "q", "after"});
    const int64_t limit = OptionalWhole(p, "limit", kApiLimitDefault, 1, kApiLimitMax);
    const int64_t offset = OptionalWhole(p, "offset", 0, 0, kOffsetMax);
    const std::string contains = SearchParameter(p);
    ModelQuery asked{VendorParameter(p), contains, offset, limit};
    // The cursor is passed on together with any offset, and storage reads both.
    if (p.contains("after")) asked.after = ModelCursor(p.at("after"));
    const ModelPage page = storage_.Models(asked);
    auto rows = nlohmann::json::array();
    for (const ModelStats& m : page.rows) rows.push_back(ModelJson(m));
    nlohmann::json json = {
        {"total",  page.total},
        {"models", rows      },
        {"next",   nullptr   }
    };
    // The next page follows the last row in the list's order: no rows skipped and read again.
    std::string next;
    // If the last row has 3400 machines and id 17, the next address holds after=3400.17 and keeps
    // the vendor and search text. "next" stays null in the JSON when the page is not full.
    if (static_cast<int64_t>(page.rows.size()) == limit) {
        next = "/pulsimo/api/models?limit=" + std::to_string(limit) +
               "&after=" + std::to_string(page.rows.back().machines) + "." + std::to_string(page.rows.back().id);
        if (!asked.vendor.empty()) next += "&vendor=" + PercentEncode(asked.vendor);
        if (!contains.empty()) next += "&q=" + PercentEncode(contains);
        json["next"] = next;
    }
    Response r = JsonAnswer(json);
    if (!next.empty()) LinkNext(r, next);
    return r;
}

// Answers 404 for an id with no model. The histogram is a list of [low, count] pairs, and
// bucket_width tells a client how wide each pair's range is.
Response Api::Model(const std::string& query) {
    const int64_t id = RequiredId(ParseQuery(query, {"id"}), "id");
    const auto model = storage_.Model(id);
    if (!model) throw PageError(404, "there is no processor model " + std::to_string(id));
    nlohmann::json json = ModelJson(*model);
    auto histogram = nlohmann::json::array();
    for (const Bucket& b : storage_.ModelHistogram(id)) histogram.push_back({b.low, b.count});
    json["histogram"] = histogram;
    json["bucket_width"] = kBucketWidth;
    return JsonAnswer(json);
}

}  // namespace scores
