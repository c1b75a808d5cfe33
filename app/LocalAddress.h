// The local host's name and its first IPv4 address in dotted form, as the hit counter
// sends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pulsimo {

// The socket services the lookup needs, replaceable in tests.
class SocketServices {
public:
    virtual ~SocketServices() = default;
    virtual bool Startup() = 0;
    // 0 on success, like gethostname.
    virtual int HostName(char* buffer, int size) = 0;
    // Socket error code of the last failure (10036, 10050 and 10093 have texts).
    virtual int LastError() = 0;
    // The bytes of the first address of the host, or nothing when there is no entry.
    virtual std::optional<std::vector<uint8_t>> FirstAddress(const std::string& host) = 0;
    virtual void Cleanup() = 0;
};

// gethostname and getaddrinfo (IPv4).
SocketServices& SystemSockets();

// True when the host name was read and looked up. errorText is touched only on a failure
// with a known cause; a failed start-up leaves hostName and address as they were.
bool GetLocalAddress(std::string& hostName, std::string& address, std::string& errorText,
                     SocketServices& sockets = SystemSockets());

}  // namespace pulsimo
