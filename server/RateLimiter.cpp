#include "server/RateLimiter.h"

#include <algorithm>

namespace scores {

namespace {

constexpr size_t kAllowancesMax = 100000;

}  // namespace

bool RateLimiter::Take(const std::string& client, int64_t now) {
    if (perMinute_ <= 0) return true;
    const auto burst = static_cast<double>(perMinute_);
    std::lock_guard lock(mutex_);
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

}  // namespace scores
