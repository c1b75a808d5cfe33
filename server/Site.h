// The score site's pages as plain functions of a request: no sockets, no HTTP library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "server/Storage.h"

namespace scores {

struct Request {
    std::string method;  // "GET", "HEAD", ...
    std::string path;    // without the query
    std::string query;   // after '?', still percent-encoded
};

struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string note;  // for the access log: why a request failed
};

inline constexpr int64_t kRowsPerPage = 50;
inline constexpr int64_t kApiLimitDefault = 100;
inline constexpr int64_t kApiLimitMax = 1000;

class Site {
public:
    using Clock = std::function<int64_t()>;  // seconds since 1970, UTC

    Site(Storage& storage, Clock now);
    Response Handle(const Request& request);

private:
    Response AddScore(const std::string& query);
    Response ScoreList(const std::string& query);
    Response ApiScores(const std::string& query);
    Response HitCount();
    Response Health();

    Storage& storage_;
    Clock now_;
};

// "2026-03-08T14:05:00Z".
std::string IsoTime(int64_t seconds);

}  // namespace scores
