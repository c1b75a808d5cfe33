#include "server/HttpServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>

#include "server/Identity.h"
#include "server/Query.h"

namespace scores {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kDrainMax = 64 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr auto kStopPoll = std::chrono::milliseconds(20);
std::string Trim(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// Connections let in beyond the cap while the idle ones closed for them are on their way out.
constexpr size_t kEvictionSlack = 16;

// Headers of every answer, refusals included: no script, no framing by other sites, no
// guessing of types, no address passed on to other sites.
constexpr std::pair<std::string_view, std::string_view> kEveryAnswer[] = {
    {"X-Content-Type-Options",  "nosniff"                                                                       },
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; form-action 'self'; frame-ancestors 'none'"},
    {"X-Frame-Options",         "DENY"                                                                          },
    {"Referrer-Policy",         "no-referrer"                                                                   },
};

// The answer to a connection the server cannot take: written at once, without waiting on
// the client or the parser.
const std::string& BusyAnswer() {
    static const std::string answer = [] {
        const std::string body = "the server is busy: try again shortly\n";
        std::string head =
            "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\nCache-Control: "
            "no-store\r\nContent-Type: text/plain; charset=utf-8\r\n";
        for (const auto& [name, value] : kEveryAnswer) head += std::string(name) + ": " + std::string(value) + "\r\n";
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }();
    return answer;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && beast::iequals(beast::string_view(text.data(), prefix.size()),
                                                          beast::string_view(prefix.data(), prefix.size()));
}

// The path and query of a request target: the origin form ("/path?query") as it is, the
// absolute form ("http://host/path?query") without its scheme and authority; empty for
// any other form.
std::string OriginForm(std::string_view target) {
    if (!target.empty() && target[0] == '/') return std::string(target);
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!StartsWithNoCase(target, scheme)) continue;
        const std::string_view rest = target.substr(scheme.size());
        const size_t end = rest.find_first_of("/?");
        if (end == 0) return {};  // no authority
        if (end == std::string_view::npos) return "/";
        return (rest[end] == '/' ? "" : "/") + std::string(rest.substr(end));
    }
    return {};
}

// Whether an If-None-Match value names `tag` (weak tags compare by their opaque part).
bool TagMatches(std::string_view wanted, std::string_view tag) {
    for (size_t start = 0; start <= wanted.size();) {
        const size_t comma = std::min(wanted.find(',', start), wanted.size());
        std::string item = Trim(wanted.substr(start, comma - start));
        if (item == "*") return true;
        if (item.rfind("W/", 0) == 0) item.erase(0, 2);
        if (item == tag) return true;
        start = comma + 1;
    }
    return false;
}

// Text safe for one log line: control, non-ASCII, quote and backslash bytes as \xNN.
std::string LogText(std::string_view text) {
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

// The same address written alike ("::ffff:127.0.0.1" as "127.0.0.1").
std::string Canonical(const std::string& address) {
    boost::system::error_code ec;
    auto parsed = net::ip::make_address(address, ec);
    if (ec) return address;
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
        parsed = net::ip::make_address_v4(net::ip::v4_mapped, parsed.to_v6());
    return parsed.to_string();
}

}  // namespace

class HttpServer::Impl {
public:
    Impl(Site& site, std::ostream* log, HttpLimits limits, std::vector<std::string> trusted)
        : site(site), log(log), limits(limits), acceptor(ioc), stopTimer(ioc), acceptPause(ioc) {
        for (const auto& address : trusted) trustedProxies.insert(Canonical(address));
    }
    ~Impl() {
        if (spare >= 0) ::close(spare);
    }

    void Accept();
    void ShedOne();
    bool CloseOldestIdle();
    // Ends the run once every connection is closed, or cuts off what is left at `deadline`.
    void WatchStop(std::chrono::steady_clock::time_point deadline) {
        {
            std::lock_guard lock(sessionsMutex);
            if (sessions.empty() || std::chrono::steady_clock::now() > deadline) return ioc.stop();
        }
        stopTimer.expires_after(kStopPoll);
        stopTimer.async_wait([this, deadline](beast::error_code) { WatchStop(deadline); });
    }
    void Log(const std::string& line) {
        if (!log) return;
        std::lock_guard lock(logMutex);
        *log << line << std::endl;
    }
    // Counts a new connection from `peer`; false when a limit refuses it. At the cap the
    // connection idle longest is closed to make room.
    bool Admit(const std::string& peer) {
        std::lock_guard lock(countMutex);
        const auto held = perClient.find(peer);
        if (!trustedProxies.contains(peer) && held != perClient.end() && held->second >= limits.clientConnectionsMax)
            return false;
        if (open >= limits.connectionsMax && (open >= limits.connectionsMax + kEvictionSlack || !CloseOldestIdle()))
            return false;
        ++open;
        ++perClient[peer];
        return true;
    }
    void Release(const std::string& peer) {
        std::lock_guard lock(countMutex);
        --open;
        if (--perClient[peer] == 0) perClient.erase(peer);
    }
    // A connection waiting for a request is marked idle, in the order it began to wait.
    uint64_t MarkIdle(std::weak_ptr<class Session> session) {
        std::lock_guard lock(idleMutex);
        idle.emplace(++idleSerial, std::move(session));
        return idleSerial;
    }
    void Unmark(uint64_t& mark) {
        if (mark == 0) return;
        std::lock_guard lock(idleMutex);
        idle.erase(mark);
        mark = 0;
    }

    Site& site;
    std::ostream* log;
    HttpLimits limits;
    std::set<std::string> trustedProxies;
    net::io_context ioc;
    tcp::acceptor acceptor;
    net::steady_timer stopTimer;
    net::steady_timer acceptPause;
    int spare = -1;  // a descriptor given up to answer a client when there are none left
    std::mutex logMutex;
    std::mutex countMutex;
    size_t open = 0;
    std::map<std::string, size_t> perClient;
    std::atomic<bool> stopping{false};
    std::mutex sessionsMutex;
    std::map<uint64_t, std::weak_ptr<class Session>> sessions;
    uint64_t nextSession = 0;
    std::mutex idleMutex;
    std::map<uint64_t, std::weak_ptr<class Session>> idle;
    uint64_t idleSerial = 0;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl& server, tcp::socket socket, std::string peer)
        : server_(server), stream_(std::move(socket)), peer_(std::move(peer)) {}
    ~Session() {
        server_.Unmark(idleMark_);
        server_.Release(peer_);
        std::lock_guard lock(server_.sessionsMutex);
        server_.sessions.erase(id_);
    }

    void Start() {
        {
            std::lock_guard lock(server_.sessionsMutex);
            id_ = server_.nextSession++;
            server_.sessions[id_] = weak_from_this();
        }
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    }

    // On stop: a connection waiting for a request is closed; one being answered finishes.
    void StopWhenIdle() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->reading_) self->stream_.socket().cancel();
        });
    }

    // Closes the connection if it still waits for a request: another needs its place.
    void Evict() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            if (self->reading_) self->stream_.socket().close(ec);
        });
    }

private:
    void Read() {
        if (server_.stopping) return Close();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytesMax));
        reading_ = true;
        idleMark_ = server_.MarkIdle(weak_from_this());
        stream_.expires_after(server_.limits.headerDeadline);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        reading_ = false;
        server_.Unmark(idleMark_);
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::error::bad_descriptor)
            return Close();
        if (ec == http::error::header_limit) {
            // The request line is parsed (and its target set) before the header fields.
            const bool lineRead = !parser_->get().target().empty();
            return Refuse(lineRead ? 431 : 414, lineRead ? "the header is too long" : "the request line is too long");
        }
        if (ec) return Refuse(400, "malformed request: " + ec.message());

        auto& req = parser_->get();
        const std::string target(req.target());
        const std::string local = OriginForm(target);
        if (target.size() > server_.limits.targetMax)
            return Refuse(414,
                          "the request target is longer than " + std::to_string(server_.limits.targetMax) + " bytes");
        if (static_cast<size_t>(std::distance(req.begin(), req.end())) > server_.limits.headerFieldsMax)
            return Refuse(431, "more than " + std::to_string(server_.limits.headerFieldsMax) + " header fields");
        if (req.version() >= 11 && req.find(http::field::host) == req.end())
            return Refuse(400, "an HTTP/1.1 request without Host");
        if (req.count(http::field::host) > 1) return Refuse(400, "more than one Host header");
        // The site takes no request bodies: one would be read as the next request. Any
        // Transfer-Encoding announces one, whatever the parser makes of it.
        const bool body = req.find(http::field::transfer_encoding) != req.end() ||
                          (req.has_content_length() && parser_->content_length().value_or(0) > 0);
        const bool reading = req.method() == http::verb::get || req.method() == http::verb::head;
        if (body && reading) return Refuse(400, "a GET or HEAD request carries no body");
        if (local.empty()) return Refuse(400, "the request target is neither a path nor an http address");

        Request request;
        request.method = std::string(req.method_string());
        const size_t mark = local.find('?');
        try {
            request.path = PercentDecode(local.substr(0, mark));
        } catch (const BadRequest& error) {
            return Refuse(400, error.what());
        }
        request.query = mark == std::string::npos ? "" : local.substr(mark + 1);
        request.client = Client(req);
        request.fetchSite = HeaderText(req, "Sec-Fetch-Site");
        request.fetchDest = HeaderText(req, "Sec-Fetch-Dest");
        Response answer = server_.site.Handle(request);
        const std::string tag = reading ? Revalidate(answer) : "";
        if (!tag.empty() && TagMatches(HeaderText(req, http::field::if_none_match), tag)) {
            answer.status = 304;
            answer.body.clear();
        }

        // A request with a body (another method) is answered, and the connection closed.
        const bool keep = !body && req.keep_alive() && ++served_ < server_.limits.keepAliveRequests;
        response_ = {};
        response_.version(req.version() >= 11 ? 11 : 10);
        response_.result(static_cast<unsigned>(answer.status));
        response_.set(http::field::content_type, answer.contentType);
        Protect(response_);
        for (const auto& [name, value] : answer.headers) response_.set(name, value);
        const size_t bodySize = answer.body.size();
        response_.body() = std::move(answer.body);
        response_.keep_alive(keep);
        response_.prepare_payload();
        if (req.method() == http::verb::head) response_.body().clear();
        Log(request.client, request.method, target, answer.status, bodySize, answer.note);
        Write(keep);
    }

    template <typename Name>
    static std::string HeaderText(const http::request<http::empty_body>& req, Name name) {
        const auto found = req.find(name);
        return found == req.end() ? "" : std::string(found->value());
    }

    static void Protect(http::response<http::string_body>& response) {
        for (const auto& [name, value] : kEveryAnswer)
            response.set(beast::string_view(name.data(), name.size()), beast::string_view(value.data(), value.size()));
    }

    // Gives a page or a JSON answer that may be kept (200, no "no-store") its tag and a
    // Cache-Control of "no-cache" unless the site chose one; every other answer "no-store".
    // Returns the tag, or empty.
    static std::string Revalidate(Response& answer) {
        auto cache = std::find_if(answer.headers.begin(), answer.headers.end(),
                                  [](const auto& header) { return beast::iequals(header.first, "Cache-Control"); });
        if (cache == answer.headers.end())
            cache = answer.headers.insert(answer.headers.end(),
                                          {"Cache-Control", answer.status == 200 ? "no-cache" : "no-store"});
        if (answer.status != 200 || cache->second.find("no-store") != std::string::npos) return {};
        std::string tag = "\"" + ContentDigest(answer.body) + "\"";
        answer.headers.emplace_back("ETag", tag);
        return tag;
    }

    // The client's address: the peer's, or from a trusted proxy the last address of
    // X-Forwarded-For that is not itself a trusted proxy.
    std::string Client(const http::request<http::empty_body>& req) const {
        if (!server_.trustedProxies.contains(peer_)) return peer_;
        std::vector<std::string> chain;
        const auto [first, last] = req.equal_range("X-Forwarded-For");
        for (auto field = first; field != last; ++field) {
            const std::string_view value(field->value().data(), field->value().size());
            for (size_t start = 0; start <= value.size();) {
                const size_t comma = std::min(value.find(',', start), value.size());
                chain.push_back(Canonical(Trim(value.substr(start, comma - start))));
                start = comma + 1;
            }
        }
        for (auto at = chain.rbegin(); at != chain.rend(); ++at)
            if (!at->empty() && !server_.trustedProxies.contains(*at)) return *at;
        return peer_;
    }

    void Refuse(int status, const std::string& reason) {
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(status));
        response_.set(http::field::content_type, "text/plain; charset=utf-8");
        response_.set(http::field::cache_control, "no-store");
        Protect(response_);
        response_.body() = reason + "\n";
        response_.keep_alive(false);
        response_.prepare_payload();
        std::string target;
        if (parser_ && parser_->is_header_done()) target = std::string(parser_->get().target());
        Log(peer_, parser_ && parser_->is_header_done() ? std::string(parser_->get().method_string()) : "-", target,
            status, response_.body().size(), reason);
        Write(false);
    }

    void Log(const std::string& client, const std::string& method, const std::string& target, int status, size_t size,
             const std::string& note) {
        std::string line = client + " [" + IsoTime(std::time(nullptr)) + "] \"" + LogText(method) + " " +
                           LogText(RedactedTarget(target, "macaddress")) + "\" " + std::to_string(status) + " " +
                           std::to_string(size);
        if (!note.empty()) line += " \"" + LogText(note) + "\"";
        server_.Log(line);
    }

    void Write(bool keep) {
        stream_.expires_after(server_.limits.writeDeadline);
        http::async_write(stream_, response_, [self = shared_from_this(), keep](beast::error_code ec, size_t) {
            if (ec) {
                self->stream_.socket().close(ec);
            } else if (keep) {
                self->Read();
            } else {
                self->Close();
            }
        });
    }

    // Sends nothing more, then reads and drops what the client still sends for a moment, so
    // that unread bytes do not reset the connection before the client has read the answer.
    void Close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) {
            stream_.socket().close(ec);
            return;
        }
        stream_.expires_after(kDrainTime);
        Drain();
    }
    void Drain() {
        stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kDrainMax) {
                self->stream_.socket().close(ec);
            } else {
                self->Drain();
            }
        });
    }

    HttpServer::Impl& server_;
    beast::tcp_stream stream_;
    std::string peer_;
    uint64_t id_ = 0;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
    size_t served_ = 0;
    bool reading_ = false;
    uint64_t idleMark_ = 0;
    std::array<char, 4096> scratch_;
    size_t drained_ = 0;
};

bool HttpServer::Impl::CloseOldestIdle() {
    std::lock_guard lock(idleMutex);
    while (!idle.empty()) {
        auto session = idle.begin()->second.lock();
        idle.erase(idle.begin());
        if (session) {
            session->Evict();
            return true;
        }
    }
    return false;
}

// Out of descriptors: the spare one makes room to take one waiting client, answer it 503 and
// close it, rather than leave it on the queue with no answer.
void HttpServer::Impl::ShedOne() {
    if (spare >= 0) ::close(spare);
    const int client = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) {
        const std::string& busy = BusyAnswer();
        [[maybe_unused]] const ssize_t sent = ::send(client, busy.data(), busy.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
    spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Log("- [" + IsoTime(std::time(nullptr)) + "] \"- \" 503 0 \"out of file descriptors\"");
}

void HttpServer::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        if (ec && ec != net::error::connection_aborted) {
            // Out of descriptors (or memory) the same call would fail again at once: wait
            // for connections to close instead of spinning.
            if (ec == boost::system::errc::too_many_files_open ||
                ec == boost::system::errc::too_many_files_open_in_system)
                ShedOne();
            acceptPause.expires_after(limits.descriptorPause);
            return acceptPause.async_wait([this](beast::error_code waited) {
                if (!waited) Accept();
            });
        }
        if (!ec) {
            beast::error_code peerError;
            const auto endpoint = socket.remote_endpoint(peerError);
            const std::string peer = peerError ? "-" : Canonical(endpoint.address().to_string());
            if (Admit(peer)) {
                std::make_shared<Session>(*this, std::move(socket), peer)->Start();
            } else {
                // Full: a short answer that does not wait on the client, and the connection closed.
                const std::string& busy = BusyAnswer();
                socket.non_blocking(true, peerError);
                socket.send(net::buffer(busy.data(), busy.size()), 0, peerError);
                socket.shutdown(tcp::socket::shutdown_both, peerError);
                socket.close(peerError);
                Log(peer + " [" + IsoTime(std::time(nullptr)) + "] \"- \" 503 0 \"connection limit\"");
            }
        }
        Accept();
    });
}

HttpServer::HttpServer(Site& site, std::ostream* log, HttpLimits limits, std::vector<std::string> trustedProxies)
    : impl_(std::make_unique<Impl>(site, log, limits, std::move(trustedProxies))) {}

HttpServer::~HttpServer() = default;

int HttpServer::Bind(const std::string& host, int port) {
    const auto fail = [&] { return std::runtime_error("cannot listen on " + host + ":" + std::to_string(port)); };
    beast::error_code ec;
    const auto address = net::ip::make_address(host, ec);
    if (ec) throw fail();
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // Address reuse for a quick restart, but not port sharing: a second server on the same
    // port would take half of the requests to its own database.
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(impl_->limits.backlog, ec);
    if (!ec && impl_->spare < 0) impl_->spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (ec) {
        acceptor.close(ec);
        throw fail();
    }
    return acceptor.local_endpoint().port();
}

bool HttpServer::Run() {
    if (!impl_->acceptor.is_open()) return false;
    impl_->Accept();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < impl_->limits.threads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& thread : threads) thread.join();
    return true;
}

void HttpServer::Stop() {
    Impl& impl = *impl_;
    net::post(impl.ioc, [&impl] {
        impl.stopping = true;
        beast::error_code ec;
        impl.acceptor.close(ec);
        impl.acceptPause.cancel();
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard lock(impl.sessionsMutex);
            for (auto& [id, weak] : impl.sessions)
                if (auto session = weak.lock()) open.push_back(std::move(session));
        }
        for (auto& session : open) session->StopWhenIdle();
        impl.WatchStop(std::chrono::steady_clock::now() + kStopGrace);
    });
}

size_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur);
}

size_t ConnectionsWithin(size_t descriptorLimit, size_t reserve) {
    return descriptorLimit > 2 * reserve ? descriptorLimit - reserve : descriptorLimit / 2;
}

}  // namespace scores
