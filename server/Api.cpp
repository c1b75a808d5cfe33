#include "server/Api.h"

#include <nlohmann/json.hpp>

#include "server/Answers.h"
#include "server/Processor.h"
#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

constexpr int64_t kOffsetMax = 1000000000;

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

Response Api::Scores(const std::string& query) {
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor"});
    const int64_t limit = OptionalWhole(p, "limit", kApiLimitDefault, 1, kApiLimitMax);
    const int64_t offset = OptionalWhole(p, "offset", 0, 0, kOffsetMax);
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
    const Parameters p = ParseQuery(query, {"limit", "offset", "vendor", "q"});
    const int64_t limit = OptionalWhole(p, "limit", kApiLimitDefault, 1, kApiLimitMax);
    const int64_t offset = OptionalWhole(p, "offset", 0, 0, kOffsetMax);
    bool tooShort = false;
    const std::string contains = SearchParameter(p, tooShort);
    if (tooShort) throw BadRequest("q needs at least " + std::to_string(kContainsMin) + " characters");
    const ModelPage page = storage_.Models({VendorParameter(p), contains, offset, limit});
    auto rows = nlohmann::json::array();
    for (const ModelStats& m : page.rows) rows.push_back(ModelJson(m));
    return JsonAnswer({
        {"total",  page.total},
        {"models", rows      }
    });
}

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
