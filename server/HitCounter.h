// /meter/hitcount.php: counts a visit the program's banner sends, a few a minute per client
// at most, and shows the count. HEAD shows it without counting.
#pragma once

#include <cstdint>
#include <utility>

#include "server/RateLimiter.h"
#include "server/Site.h"
#include "server/Storage.h"

namespace scores {

inline constexpr int64_t kHitsPerMinute = 10;

class HitCounter {
public:
    HitCounter(Storage& storage, Site::Clock now) : storage_(storage), now_(std::move(now)) {}
    Response Answer(const Request& request);

private:
    static Response Shown(int64_t hits);

    Storage& storage_;
    Site::Clock now_;
    RateLimiter limiter_{kHitsPerMinute};
};

}  // namespace scores
