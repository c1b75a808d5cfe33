// The answers the site's handlers give: a page, an error page, a JSON document, and the
// error a handler throws to answer with a status of its own.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "server/Site.h"

namespace scores {

inline constexpr const char* kHtml = "text/html; charset=utf-8";
inline constexpr const char* kJson = "application/json";

// A failure answered with `status` (404, ...): a page a visitor can leave, or a JSON error
// from the API. A BadRequest (server/Query.h) answers 400 the same way.
// `way` is HTML that offers a way on (a link to the last page, ...).
class PageError : public std::runtime_error {
public:
    PageError(int status, const std::string& reason, std::string way = {})
        : std::runtime_error(reason), status(status), way(std::move(way)) {}
    int status;
    std::string way;
};

Response HtmlPage(std::string_view title, const std::string& body);
// The reason, `way` (HTML) and the way back.
Response ErrorPage(int status, const std::string& reason, const std::string& way = {});
// 429 for a client past its allowance: `reason`, and when to try again (Retry-After).
Response TooMany(int64_t waitSeconds, const std::string& reason);
// Readable by any site's scripts.
Response JsonAnswer(const nlohmann::json& json, int status = 200, std::string note = {});

}  // namespace scores
