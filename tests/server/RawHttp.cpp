/*
 * Writes bytes as they are over a TCP socket from a chosen loopback source address, and splits
 * what comes back into HTTP answers. The connection remembers in closed_ whether the server
 * closed. Receive sets that flag and returns at once once it is set. ClosedWithin calls Receive
 * repeatedly until the flag is set or its deadline passes. SplitAnswers needs no connection: it
 * reads answers back to back and sizes each body by Content-Length.
 */
#include "tests/server/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace scores::test {

RawConnection::RawConnection(int port, const std::string& from) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // A failed socket() is only caught here, after the addresses are set up. A failure of socket,
    // bind or connect throws with the port and the source address.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + " from " + from);
}

RawConnection::~RawConnection() {
    if (socket_ >= 0) ::close(socket_);
}

bool RawConnection::Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE,
        // so Send returns false and the test goes on.
        const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string RawConnection::Receive(std::chrono::milliseconds wait) {
    std::string received;
    char buffer[65536];
    while (!closed_) {
        pollfd ready{socket_, POLLIN, 0};
        // A timeout or a poll error ends the read with what has arrived. The wait applies to each
        // poll, so every chunk received starts it again.
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) break;
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        // Zero from recv means the server closed the connection. The flag stops later reads,
        // including those of ClosedWithin.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        received.append(buffer, static_cast<size_t>(n));
    }
    return received;
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Each pass waits only for the time left, so the whole call stays within wait. Bytes read on
    // the way are dropped.
    while (!closed_ && std::chrono::steady_clock::now() < deadline)
        Receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    return closed_;
}

std::vector<RawAnswer> SplitAnswers(const std::string& bytes) {
    std::vector<RawAnswer> answers;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n\r\n", at);
        // Stops at an incomplete head, or at bytes that do not start with "HTTP/", and returns the
        // answers found so far.
        if (end == std::string::npos || bytes.compare(at, 5, "HTTP/") != 0) break;
        RawAnswer answer;
        answer.head = bytes.substr(at, end - at);
        // In "HTTP/1.1 200 OK" the status code takes the three characters after the nine of
        // "HTTP/1.1 ".
        answer.status = std::stoi(answer.head.substr(9, 3));
        size_t length = 0;
        std::string lower = answer.head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The head is lowercased so the field name matches in any case. 17 is the length of
        // "\r\ncontent-length:", and stoul skips the blanks after it. Without the field, the body
        // is empty.
        if (const size_t field = lower.find("\r\ncontent-length:"); field != std::string::npos)
            length = std::stoul(lower.substr(field + 17));
        // substr stops at the end of the bytes when fewer than length arrived.
        answer.body = bytes.substr(end + 4, length);
        at = end + 4 + length;
        answers.push_back(std::move(answer));
    }
    return answers;
}

}  // namespace scores::test
