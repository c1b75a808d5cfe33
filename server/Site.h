// The score site's pages as plain functions of a request: no sockets, no HTTP library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/Storage.h"

namespace scores {

struct Request {
    std::string method;  // "GET", "HEAD", ...
    std::string path;    // without the query
    std::string query;   // after '?', still percent-encoded
    std::string client;  // the client's address, for the limits per client
};

struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string note;  // for the access log: why a request failed
    std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr int64_t kRowsPerPage = 50;
inline constexpr int64_t kApiLimitDefault = 100;
inline constexpr int64_t kApiLimitMax = 1000;

struct SiteOptions {
    // Submissions a client may send per minute (and at once); 0 for no limit.
    int64_t submitsPerMinute = 30;
};

class Site {
public:
    using Clock = std::function<int64_t()>;  // seconds since 1970, UTC

    Site(Storage& storage, Clock now, SiteOptions options = {});
    Response Handle(const Request& request);

private:
    Response Route(const Request& request, const std::string& path);
    Response AddScore(const Request& request);
    Response Result(const std::string& query);
    Response ScoreList(const std::string& query);
    Response ModelList(const std::string& query);
    Response ModelDetail(const std::string& query);
    Response Compare(const std::string& query);
    Response Home();
    Response ApiScores(const std::string& query);
    Response ApiTotals();
    Response ApiModels(const std::string& query);
    Response ApiModel(const std::string& query);
    Response HitCount();
    Response Health();
    // Takes one submission from the client's allowance; false when it has none left.
    bool Allow(const std::string& client);

    Storage& storage_;
    Clock now_;
    SiteOptions options_;
    std::string secret_;
    struct Allowance {
        double tokens = 0;
        int64_t at = 0;
    };
    std::mutex allowanceMutex_;
    std::map<std::string, Allowance> allowances_;
};

// "2026-03-08T14:05:00Z": the one time format of the site's answers and its log.
std::string IsoTime(int64_t seconds);

}  // namespace scores
