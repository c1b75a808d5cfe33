// The site on a socket: an HTTP/1.1 server on Boost.Beast in front of Site, with limits on
// what a request may send, how long it may take and how many connections a client may hold,
// and one access-log line per request.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "server/Site.h"

namespace scores {

struct HttpLimits {
    // From a connection's first byte (or the end of its last answer) to the end of the
    // request's header; a connection that takes longer is closed.
    std::chrono::milliseconds headerDeadline{10000};
    std::chrono::milliseconds writeDeadline{30000};
    size_t headerBytesMax = 16 * 1024;  // request line and header fields
    size_t targetMax = 8 * 1024;        // 414 beyond
    size_t headerFieldsMax = 64;        // 431 beyond
    // Beyond, the connection idle longest is closed for the new one; with none idle, the new
    // one is answered 503 and closed.
    size_t connectionsMax = 1024;
    size_t clientConnectionsMax = 64;  // per client address (a trusted proxy has no cap)
    int backlog = 1024;                // the listen queue
    size_t keepAliveRequests = 1000;
    size_t threads = 32;  // for the pages, which wait for the database
    // How long accepting waits when the process or the system is out of descriptors.
    std::chrono::milliseconds descriptorPause{100};
};

// Descriptors kept for the database connections, the log and the server itself: the
// connections are capped this far below the limit of open files.
inline constexpr size_t kDescriptorReserve = 128;

// Raises the soft limit of open files to the hard one and returns the soft limit then in
// force (unchanged where it cannot be raised).
size_t RaiseDescriptorLimit();
// The connections that fit below a limit of open files with `reserve` descriptors to spare.
size_t ConnectionsWithin(size_t descriptorLimit, size_t reserve = kDescriptorReserve);

class HttpServer {
public:
    // Access-log lines go to `log` (none if null). A request from an address in
    // `trustedProxies` is taken to come from the client its X-Forwarded-For names.
    HttpServer(Site& site, std::ostream* log, HttpLimits limits = {}, std::vector<std::string> trustedProxies = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds HOST:PORT (port 0 picks a free one) and returns the port; throws
    // std::runtime_error if it cannot.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); false if the server failed.
    bool Run();
    // Stops taking connections, lets the answers under way finish and closes the rest.
    void Stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace scores
