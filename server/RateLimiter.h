// An allowance per client: a client may take up to `perMinute` at once, and gets them back
// at that rate (a token bucket per client address).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace scores {

class RateLimiter {
public:
    // 0 or less for no limit.
    explicit RateLimiter(int64_t perMinute) : perMinute_(perMinute) {}
    // Takes one from the client's allowance at `now` (seconds); false when it has none left.
    bool Take(const std::string& client, int64_t now);

private:
    struct Allowance {
        double tokens = 0;
        int64_t at = 0;
    };
    int64_t perMinute_;
    std::mutex mutex_;
    std::map<std::string, Allowance> allowances_;
};

}  // namespace scores
