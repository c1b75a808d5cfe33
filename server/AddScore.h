// addscore.php: takes one submission of the program, within the client's allowance, and
// sends the browser on to its result page.
#pragma once

#include <string>

#include "server/RateLimiter.h"
#include "server/Site.h"
#include "server/Storage.h"

namespace scores {

class AddScore {
public:
    AddScore(Storage& storage, Site::Clock now, SiteOptions options);
    Response Answer(const Request& request);

private:
    Storage& storage_;
    Site::Clock now_;
    std::string secret_;
    RateLimiter limiter_;
};

}  // namespace scores
