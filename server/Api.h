// The JSON API under /pulsimo/api/: every submission, the totals, the models and one model.
#pragma once

#include <string>

#include "server/Site.h"
#include "server/Storage.h"

namespace scores {

inline constexpr int64_t kApiLimitDefault = 100;
inline constexpr int64_t kApiLimitMax = 1000;

class Api {
public:
    explicit Api(Storage& storage) : storage_(storage) {}
    Response Scores(const std::string& query);
    Response Totals();
    Response Models(const std::string& query);
    Response Model(const std::string& query);

private:
    Storage& storage_;
};

}  // namespace scores
