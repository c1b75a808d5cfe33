// The program and the site together: the terminal mode of pulsimo, pointed at a local
// score site by PULSIMO_SITE, prints a submission address that the site takes and lists.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <sstream>

#include "tests/server/Databases.h"
#include "tests/server/ServerProcess.h"

namespace scores::test {
namespace {

// What the program printed after `label` on its line, or on the next line when the label
// ends its own.
std::string After(const std::string& output, const std::string& label) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(label, 0) != 0) continue;
        std::string rest = line.substr(label.size());
        if (rest.find_first_not_of(' ') == std::string::npos) std::getline(lines, rest);
        const auto start = rest.find_first_not_of(' ');
        return start == std::string::npos ? "" : rest.substr(start);
    }
    return {};
}

TEST(Program, TerminalSubmissionThroughPulsimoSiteReachesTheLocalSite) {
    ServerProcess server(FreshDatabaseUrl(Database::SqliteFile));
    const std::string site = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    const std::string command = "PULSIMO_SITE=" + site + " timeout 60 " PULSIMO_PROGRAM " --terminal 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
        ASSERT_EQ(::pclose(pipe), 0) << output;
    }
    const std::string address = After(output, "Submit your score at:");
    ASSERT_EQ(address.rfind(site, 0), 0u) << output;

    // Opened as a browser would: the path and query after the scheme and host.
    httplib::Client browser("127.0.0.1", server.Port());
    const auto added = browser.Get(address.substr(site.size() - 1));
    ASSERT_TRUE(added);
    ASSERT_EQ(added->status, 303) << added->body;
    const auto result = browser.Get(added->get_header_value("Location"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);

    const auto list = browser.Get("/pulsimo/api/scores");
    ASSERT_TRUE(list);
    const auto scores = nlohmann::json::parse(list->body);
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0]["cpudesc"], After(output, "Processor:"));
    EXPECT_EQ(scores[0]["vendor"], After(output, "Vendor:"));
    EXPECT_EQ(scores[0]["family"], After(output, "Family:"));
    // The site keeps a keyed hash of the machine identity, never the identity.
    EXPECT_EQ(scores[0]["machine"].get<std::string>().size(), 32u);
    if (const std::string id = After(output, "Machine:"); !id.empty()) {
        EXPECT_EQ(list->body.find(id), std::string::npos);
    }
    EXPECT_EQ(scores[0]["ver"], "2.2");
    const auto page = browser.Get("/pulsimo/cpulist.php");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("1 machine,"), std::string::npos);
}

}  // namespace
}  // namespace scores::test
