// The site on a socket: cpp-httplib's server in front of Site, with limits on what a
// request may send and one access-log line per request.
#pragma once

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "server/Site.h"

namespace httplib {
class Server;
}

namespace scores {

inline constexpr size_t kBodyMax = 4096;  // the site takes no request bodies
inline constexpr size_t kWorkerThreads = 32;

class HttpServer {
public:
    // Access-log lines go to `log` (none if null).
    HttpServer(Site& site, std::ostream* log);
    ~HttpServer();

    // Binds HOST:PORT (port 0 picks a free one) and returns the port; throws
    // std::runtime_error if it cannot.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); false if the server failed.
    bool Run();
    void Stop();

private:
    Site& site_;
    std::ostream* log_;
    std::mutex logMutex_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace scores
