// The score site as a plain function of a request: no sockets, no HTTP library. Site routes
// each request to addscore.php, a page or the API, and turns what they throw into an error
// answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    // What the browser says of the request (Sec-Fetch-Site, Sec-Fetch-Dest); empty when it
    // says nothing.
    std::string fetchSite = {};
    std::string fetchDest = {};
};

struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::string note;  // for the access log: why a request failed
    std::vector<std::pair<std::string, std::string>> headers;
};

struct SiteOptions {
    // Submissions a client may send per minute (and at once); 0 for no limit.
    int64_t submitsPerMinute = 30;
};

class AddScore;
class Api;
class HitCounter;
class Pages;

class Site {
public:
    using Clock = std::function<int64_t()>;  // seconds since 1970, UTC

    Site(Storage& storage, Clock now, SiteOptions options = {});
    ~Site();
    Response Handle(const Request& request);

private:
    Response Route(const Request& request, const std::string& path);
    Response Health();
    Response Icon();

    Storage& storage_;
    std::unique_ptr<AddScore> addScore_;
    std::unique_ptr<Pages> pages_;
    std::unique_ptr<Api> api_;
    std::unique_ptr<HitCounter> hitCounter_;
};

// "2026-03-08T14:05:00Z": the one time format of the site's answers and its log.
std::string IsoTime(int64_t seconds);

}  // namespace scores
