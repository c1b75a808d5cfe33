#include "server/RateLimiter.h"

#include <algorithm>

namespace scores {

namespace {

constexpr size_t kClientsMax = 100000;

}  // namespace

int64_t RateLimiter::Take(const std::string& client, int64_t now) {
    if (perMinute_ <= 0) return 0;
    const auto allowance = static_cast<size_t>(perMinute_);
    std::lock_guard lock(mutex_);
    if (clients_.size() > kClientsMax) {
        // Clients with nothing taken within the window need no entry.
        std::erase_if(clients_, [&](const auto& entry) {
            const Taken& t = entry.second;
            const int64_t newest = t.times[(t.first + t.times.size() - 1) % t.times.size()];
            return newest + kWindow <= now;
        });
    }
    Taken& t = clients_[client];
    if (t.times.size() < allowance) {
        t.times.insert(t.times.begin() + static_cast<ptrdiff_t>(t.first), now);
        t.first = (t.first + 1) % t.times.size();
        return 0;
    }
    // Full: the oldest time taken comes back a window after it.
    int64_t& oldest = t.times[t.first];
    if (oldest + kWindow > now) return oldest + kWindow - now;
    oldest = now;
    t.first = (t.first + 1) % t.times.size();
    return 0;
}

}  // namespace scores
