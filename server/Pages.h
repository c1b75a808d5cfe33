// The site's HTML pages: home, the score list, the by-model list, a model, a comparison, a
// result and the program's other addresses.
#pragma once

#include <cstdint>
#include <string>

#include "server/Site.h"
#include "server/Storage.h"

namespace scores {

inline constexpr int64_t kRowsPerPage = 50;

class Pages {
public:
    explicit Pages(Storage& storage) : storage_(storage) {}
    Response Home();
    Response Result(const std::string& query);
    Response ScoreList(const std::string& query);
    Response ModelList(const std::string& query);
    Response ModelDetail(const std::string& query);
    Response Compare(const std::string& query);
    Response About();
    Response Donations();

private:
    Storage& storage_;
};

}  // namespace scores
