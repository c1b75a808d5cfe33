#include "server/HttpServer.h"

#include <httplib.h>

#include <ctime>
#include <ostream>
#include <stdexcept>

#include "server/Query.h"

namespace scores {

namespace {

constexpr size_t kKeepAliveRequests = 1000;

// Why the request of this worker thread failed, from the handler to the access log (the
// library calls both on the same thread, the logger right after the answer is sent).
thread_local std::string failureNote;

std::string LogTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Like Quoted, but long enough for a whole request target in the log.
std::string LogText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < 512; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > 512) out += "...";
    return out;
}

}  // namespace

HttpServer::HttpServer(Site& site, std::ostream* log)
    : site_(site), log_(log), server_(std::make_unique<httplib::Server>()) {
    auto& server = *server_;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(kBodyMax);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    // An answer goes out in two writes (head, body): without this the second waits for
    // the client's delayed acknowledgement, 40 ms on Linux.
    server.set_tcp_nodelay(true);
    // Address reuse for a quick restart, but not the library's default port sharing: a
    // second server on the same port would take half of the requests to its own database.
    server.set_socket_options([](socket_t socket) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    const httplib::Server::Handler handle = [this](const httplib::Request& req, httplib::Response& res) {
        const size_t mark = req.target.find('?');
        const Response answer =
            site_.Handle({req.method, req.path, mark == std::string::npos ? "" : req.target.substr(mark + 1)});
        res.status = answer.status;
        res.set_content(answer.body, answer.contentType.c_str());
        failureNote = answer.note;
    };
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Patch(".*", handle);
    server.Delete(".*", handle);
    server.Options(".*", handle);
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'");
    });
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (!log_) return;
        std::string line = req.remote_addr + " [" + LogTime() + "] \"" + LogText(req.method) + " " +
                           LogText(req.target) + "\" " + std::to_string(res.status) + " " +
                           std::to_string(res.body.size());
        if (!failureNote.empty()) line += " \"" + LogText(failureNote) + "\"";
        failureNote.clear();
        std::lock_guard lock(logMutex_);
        *log_ << line << std::endl;
    });
}

HttpServer::~HttpServer() = default;

int HttpServer::Bind(const std::string& host, int port) {
    if (port == 0) {
        const int bound = server_->bind_to_any_port(host);
        if (bound > 0) return bound;
    } else if (server_->bind_to_port(host, port)) {
        return port;
    }
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
}

bool HttpServer::Run() { return server_->listen_after_bind(); }

void HttpServer::Stop() { server_->stop(); }

}  // namespace scores
