/*
 * Tests GetLocalAddress through a fake SocketServices whose fields script each call's outcome and
 * record the buffer size passed and the number of cleanups. The cases show which output strings
 * each outcome touches. Success fills host and address and leaves error alone. A failed startup
 * writes only error and skips cleanup. A host-name failure clears the address, names three codes
 * and leaves error as it was for any other code.
 */
#include "app/LocalAddress.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pulsimo {
namespace {

class FakeSockets final : public SocketServices {
public:
    bool starts = true;
    const char* host = "box";
    int hostError = 0;  // 0: the host name is read
    std::optional<std::vector<uint8_t>> address;
    int cleanups = 0;
    int bufferSize = 0;

    bool Startup() override { return starts; }
    int HostName(char* buffer, int size) override {
        bufferSize = size;
        // A nonzero hostError makes HostName fail and LastError report that same code.
        if (hostError != 0) return -1;
        std::strncpy(buffer, host, static_cast<size_t>(size));
        return 0;
    }
    int LastError() override { return hostError; }
    std::optional<std::vector<uint8_t>> FirstAddress(const std::string&) override { return address; }
    void Cleanup() override { ++cleanups; }
};

TEST(GetLocalAddress, DottedFormOfTheFirstAddressOfTheHostName) {
    FakeSockets sockets;
    sockets.address = std::vector<uint8_t>{192, 168, 0, 5};
    std::string host, address = "stale", error = "before";
    EXPECT_TRUE(GetLocalAddress(host, address, error, sockets));
    EXPECT_EQ(host, "box");
    EXPECT_EQ(address, "192.168.0.5");
    EXPECT_EQ(error, "before");
    // The host name is read into a buffer of 101 bytes.
    EXPECT_EQ(sockets.bufferSize, 101);
    EXPECT_EQ(sockets.cleanups, 1);
}

TEST(GetLocalAddress, AFailedStartTouchesOnlyTheErrorText) {
    FakeSockets sockets;
    sockets.starts = false;
    std::string host = "h", address = "a", error;
    EXPECT_FALSE(GetLocalAddress(host, address, error, sockets));
    EXPECT_EQ(error, "Winsock is not responding.\"");
    // The expected text ends in a double quote, and its size of 27 pins the exact length.
    EXPECT_EQ(error.size(), 27u);
    EXPECT_EQ(host, "h");
    EXPECT_EQ(address, "a");
    EXPECT_EQ(sockets.cleanups, 0);
}

struct HostErrorRow {
    int code;
    const char* text;
};

class HostNameErrorTest : public ::testing::TestWithParam<HostErrorRow> {};

TEST_P(HostNameErrorTest, NamesThreeCausesAndLeavesTheTextForOthers) {
    FakeSockets sockets;
    sockets.hostError = GetParam().code;
    std::string host, address = "stale", error = "before";
    EXPECT_FALSE(GetLocalAddress(host, address, error, sockets));
    EXPECT_EQ(error, GetParam().text);
    EXPECT_EQ(address, "");
    EXPECT_EQ(sockets.cleanups, 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, HostNameErrorTest,
                         ::testing::Values(HostErrorRow{10036, "WSAEInProgress"}, HostErrorRow{10050, "WSAENetDown"},
                                           HostErrorRow{10093, "WSANotInitialised"}, HostErrorRow{10022, "before"}),
                         [](const ::testing::TestParamInfo<HostErrorRow>& row) {
                             // The row names carry the code, since the texts alone would repeat
                             // "before".
                             return "Code" + std::to_string(row.param.code);
                         });

TEST(GetLocalAddress, AHostWithoutAnEntryGivesAnEmptyAddress) {
    // address stays empty in the fake, so no address is found; the call fails but still sets the
    // host and cleans up once.
    FakeSockets sockets;
    std::string host, address = "stale", error;
    EXPECT_FALSE(GetLocalAddress(host, address, error, sockets));
    EXPECT_EQ(host, "box");
    EXPECT_EQ(address, "");
    EXPECT_EQ(sockets.cleanups, 1);
}

}  // namespace
}  // namespace pulsimo
