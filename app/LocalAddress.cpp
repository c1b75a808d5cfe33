/*
 * Finds the machine's host name and its first IPv4 address as dotted text. GetLocalAddress goes
 * through a SocketServices in order: start up, read the host name, look it up, clean up. Errors
 * from the name step become one of three texts. PosixSockets is the system's implementation, held
 * as a single static.
 */
#include "app/LocalAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pulsimo {

namespace {

constexpr int kInProgress = 10036;
constexpr int kNetDown = 10050;
constexpr int kNotInitialised = 10093;

class PosixSockets final : public SocketServices {
public:
    bool Startup() override { return true; }
    int HostName(char* buffer, int size) override {
        if (gethostname(buffer, static_cast<size_t>(size)) == 0) return 0;
        // errno is kept for LastError, which maps EINPROGRESS and ENETDOWN to the codes
        // GetLocalAddress names and passes others on.
        lastError_ = errno;
        return -1;
    }
    int LastError() override {
        switch (lastError_) {
            case EINPROGRESS: return kInProgress;
            case ENETDOWN: return kNetDown;
            default: return lastError_;
        }
    }
    std::optional<std::vector<uint8_t>> FirstAddress(const std::string& host) override {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Only the first IPv4 result is read. Its bytes are in network order, so they come out in
        // dotted order.
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
        std::vector<uint8_t> bytes;
        if (found->ai_family == AF_INET && found->ai_addr) {
            sockaddr_in in{};
            std::memcpy(&in, found->ai_addr, sizeof in);
            const auto* p = reinterpret_cast<const uint8_t*>(&in.sin_addr.s_addr);
            bytes.assign(p, p + 4);
        }
        freeaddrinfo(found);
        if (bytes.empty()) return std::nullopt;
        return bytes;
    }
    void Cleanup() override {}

private:
    int lastError_ = 0;
};

}  // namespace

SocketServices& SystemSockets() {
    static PosixSockets sockets;
    return sockets;
}

bool GetLocalAddress(std::string& hostName, std::string& address, std::string& errorText, SocketServices& sockets) {
    if (!sockets.Startup()) {
        errorText = "Winsock is not responding.\"";
        return false;
    }
    bool result = false;
    address.clear();
    std::vector<char> buffer(101, '\0');
    // An error LastError does not map leaves errorText as it was; the result is false either way.
    if (sockets.HostName(buffer.data(), 101) != 0) {
        switch (sockets.LastError()) {
            case kInProgress: errorText = "WSAEInProgress"; break;
            case kNetDown: errorText = "WSAENetDown"; break;
            case kNotInitialised: errorText = "WSANotInitialised"; break;
            default: break;
        }
    } else {
        // gethostname need not end a cut-off name with a null, so the last byte is forced to one.
        buffer.back() = '\0';
        hostName = buffer.data();
        if (auto bytes = sockets.FirstAddress(hostName)) {
            for (uint8_t b : *bytes) address += std::to_string(b) + ".";
            if (!address.empty()) address.pop_back();
            result = true;
        }
    }
    sockets.Cleanup();
    return result;
}

}  // namespace pulsimo
