// The list page as a browser builds it: headless Chromium loads cpulist.php from the server
// process on loopback and the test reads the document it made.
#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/server/Databases.h"
#include "tests/server/ServerProcess.h"

namespace scores::test {
namespace {

// The first of Debian's names for the browser that is on the PATH.
std::string FindChromium() {
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const std::string path = std::string("/usr/bin/") + name;
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

std::string DumpDom(const std::string& browser, const std::string& url) {
    const auto profile = std::filesystem::temp_directory_path() / ("pulsimo-chromium-" + std::to_string(::getpid()));
    std::filesystem::create_directories(profile);
    const std::string command = "timeout 90 " + browser +
                                " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                                " --disable-background-networking --disable-component-update --disable-sync"
                                " --user-data-dir=" +
                                profile.string() + " --dump-dom '" + url + "' 2>/dev/null";
    std::string dom;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) dom.append(buffer.data(), n);
        ::pclose(pipe);
    }
    std::filesystem::remove_all(profile);
    return dom;
}

TEST(Browser, ChromiumShowsTheScoreTableWithHostileTextAsText) {
    const std::string browser = FindChromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium on this machine (scripts/install-deps.sh --test installs it)";
    ServerProcess server(FreshDatabaseUrl(Database::SqliteFile));
    httplib::Client client("127.0.0.1", server.Port());
    int machine = 0;
    for (const std::string cpu :
         {"Intel(R)%20Core(TM)2%20Duo%20CPU%20E8400%20@%203.00GHz", "AMD%20Athlon(tm)%2064%20X2",
          "%3Cscript%3Edocument.title='owned'%3C/script%3E", "Fast"}) {
        ++machine;
        const auto added = client.Get("/pulsimo/addscore.php?macaddress=" + std::to_string(machine) +
                                      "&speed=" + std::to_string(1000 * machine) + "&cpudesc=" + cpu +
                                      "&vendor=x&speedpub=2.0%20Ghz&family=f&ver=2.2");
        ASSERT_TRUE(added && added->status == 303);
    }

    const std::string dom =
        DumpDom(browser, "http://127.0.0.1:" + std::to_string(server.Port()) + "/pulsimo/cpulist.php");
    ASSERT_NE(dom.find("<table id=\"scores\">"), std::string::npos) << dom;
    EXPECT_NE(dom.find(">Fast</a></td>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<svg"), std::string::npos);
    EXPECT_NE(dom.find("<title>CPU scores</title>"), std::string::npos) << "a script ran";
    EXPECT_NE(dom.find("&lt;script&gt;document.title='owned'&lt;/script&gt;"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("macaddress"), std::string::npos);
    EXPECT_NE(dom.find("4 machines"), std::string::npos);
}

}  // namespace
}  // namespace scores::test
