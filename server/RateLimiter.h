// An allowance per client address: at most `perMinute` in any 60 seconds, each one given
// back a minute after it was taken (a sliding window over the times taken).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace scores {

class RateLimiter {
public:
    static constexpr int64_t kWindow = 60;  // seconds

    // 0 or less for no limit.
    explicit RateLimiter(int64_t perMinute) : perMinute_(perMinute) {}
    // Takes one from the client's allowance at `now` (seconds): 0 when taken, else the
    // seconds until one is given back (what Retry-After says).
    int64_t Take(const std::string& client, int64_t now);

private:
    // The times taken within the window, oldest first from `first` on (a ring).
    struct Taken {
        std::vector<int64_t> times;
        size_t first = 0;
    };
    int64_t perMinute_;
    std::mutex mutex_;
    std::map<std::string, Taken> clients_;
};

}  // namespace scores
