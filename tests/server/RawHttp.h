// A client that writes bytes as they are to the server on loopback and reads what comes
// back: for requests no HTTP library would send.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace scores::test {

class RawConnection {
public:
    // Connects to 127.0.0.1:port from the loopback address `from` (127.0.0.2 and so on are
    // other clients to the server).
    explicit RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Send(const std::string& bytes);
    // What arrives until the server closes the connection or `wait` passes without a byte.
    std::string Receive(std::chrono::milliseconds wait = std::chrono::milliseconds(3000));
    // Whether the server closed the connection within `wait` (after any bytes it sent).
    bool ClosedWithin(std::chrono::milliseconds wait);

private:
    int socket_ = -1;
    bool closed_ = false;
};

// One HTTP/1.1 answer, split.
struct RawAnswer {
    int status = 0;
    std::string head;  // status line and header fields
    std::string body;
};
// The answers in `bytes` one after another (bodies by Content-Length).
std::vector<RawAnswer> SplitAnswers(const std::string& bytes);

}  // namespace scores::test
