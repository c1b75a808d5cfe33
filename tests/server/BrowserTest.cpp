// The pages as a browser builds them: headless Chromium loads them from the server process
// on loopback and the test reads the document it made, or what axe-core found in it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/Databases.h"
#include "tests/server/ServerProcess.h"

namespace scores::test {
namespace {

// The first of Debian's names for the browser that is on the PATH.
std::string FindChromium() {
    // Only /usr/bin is searched; an empty result makes both tests skip rather than fail.
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        const std::string path = std::string("/usr/bin/") + name;
        if (std::filesystem::exists(path)) return path;
    }
    return {};
}

// The document Chromium makes of `url`; `flags` are more of its options.
std::string DumpDom(const std::string& browser, const std::string& url, const std::string& flags = "") {
    // The process id and a counter shared by all threads keep each run's profile folder apart,
    // since AxeViolations runs three browsers at once and other test processes may run side by
    // side.
    static std::atomic<int> runs = 0;
    const auto profile = std::filesystem::temp_directory_path() /
                         ("pulsimo-chromium-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    std::filesystem::create_directories(profile);
    // timeout ends a browser that hangs for 90 seconds; the URL is single-quoted for the shell
    // because query strings hold '&'; stderr is discarded so that only the dumped document reaches
    // the pipe.
    const std::string command = "timeout 90 " + browser +
                                " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                                " --disable-background-networking --disable-component-update --disable-sync "
                                " --user-data-dir=" +
                                profile.string() + " " + flags + " --dump-dom '" + url + "' 2>/dev/null";
    std::string dom;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        // Reads to end of file; the result is empty when popen fails or the browser prints
        // nothing, and callers then fail on what they search for.
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) dom.append(buffer.data(), n);
        ::pclose(pipe);
    }
    // A fresh profile per run means that no cache or cookie from one page reaches the next.
    std::filesystem::remove_all(profile);
    return dom;
}

TEST(Browser, ChromiumShowsTheScoreTableWithHostileTextAsText) {
    const std::string browser = FindChromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium on this machine (scripts/install-deps.sh --test installs it)";
    ServerProcess server(FreshDatabaseUrl(Database::SqliteFile));
    httplib::Client client("127.0.0.1", server.Port());
    // The counter gives every machine its own macaddress and a speed of 1000 times its number, so
    // the four rows stay distinct; the third description is a percent-encoded script element.
    int machine = 0;
    for (const std::string cpu :
         {"Intel(R)%20Core(TM)2%20Duo%20CPU%20E8400%20@%203.00GHz", "AMD%20Athlon(tm)%2064%20X2",
          "%3Cscript%3Edocument.title='owned'%3C/script%3E", "Fast"}) {
        ++machine;
        const auto added = client.Get("/pulsimo/addscore.php?macaddress=" + std::to_string(machine) +
                                      "&speed=" + std::to_string(1000 * machine) + "&cpudesc=" + cpu +
                                      "&vendor=x&speedpub=2.0%20Ghz&family=f&ver=2.2");
        // A 303 redirect is how the server accepts a submission.
        ASSERT_TRUE(added && added->status == 303);
    }

    const std::string dom =
        DumpDom(browser, "http://127.0.0.1:" + std::to_string(server.Port()) + "/pulsimo/cpulist.php");
    ASSERT_NE(dom.find("<table id=\"scores\">"), std::string::npos) << dom;
    EXPECT_NE(dom.find(">Fast</a></td>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<svg"), std::string::npos);
    // The title holds only if the script in the third description never ran; the next check then
    // finds that script as escaped text.
    EXPECT_NE(dom.find("<title>CPU scores</title>"), std::string::npos) << "a script ran";
    EXPECT_NE(dom.find("&lt;script&gt;document.title='owned'&lt;/script&gt;"), std::string::npos) << dom;
    // The macaddress sent with each submission must not reach the rendered table.
    EXPECT_EQ(dom.find("macaddress"), std::string::npos);
    EXPECT_NE(dom.find("4 machines"), std::string::npos);
}

// axe-core, the accessibility engine, where scripts/install-deps.sh --test puts it (Debian
// does not package it), or where PULSIMO_AXE_CORE names it.
std::string FindAxe() {
    // PULSIMO_AXE_CORE wins only when its file exists; otherwise the installed path is used, or an
    // empty string when neither is there.
    if (const char* named = std::getenv("PULSIMO_AXE_CORE"); named && std::filesystem::exists(named)) return named;
    const std::string installed = "/usr/local/lib/pulsimo-tests/node_modules/axe-core/axe.min.js";
    return std::filesystem::exists(installed) ? installed : "";
}

// The page at `address` as Chromium lays it out `width` pixels wide, checked by axe-core: the
// serious and critical violations, one a line, or "none".
std::string AxeViolations(const std::string& browser, const std::string& axe, int port, const std::string& address,
                          int width) {
    httplib::Client client("127.0.0.1", port);
    const auto page = client.Get(address);
    if (!page) return "no answer from " + address;
    std::string html = page->body;
    const std::string base = "<base href=\"http://127.0.0.1:" + std::to_string(port) + "/\">";
    // A base element right after <head> makes the page's relative links and stylesheets resolve
    // against the server once the copy is loaded from a file; this insertion and the next rely on
    // the page holding <head> and </body>.
    html.insert(html.find("<head>") + 6, base);
    // The injected script runs axe on the finished document and writes into pre#axe-result one of
    // three things: the serious and critical violations, each with its selectors; "none"; or "axe
    // failed: " with the error. The result can then be read back from the dump.
    html.insert(html.rfind("</body>"),
                "<script src=\"file://" + axe +
                    "\"></script><script>axe.run(document, {resultTypes: ['violations']}).then(function (r) {"
                    "var bad = r.violations.filter(function (v) { return v.impact === 'serious' || v.impact === "
                    "'critical'; }).map(function (v) { return v.id + ' at ' + v.nodes.map(function (n) { return "
                    "n.target.join(' '); }).join(', '); });"
                    "var out = document.createElement('pre'); out.id = 'axe-result';"
                    "out.textContent = bad.length ? bad.join('\\n') : 'none'; document.body.appendChild(out);"
                    "}, function (e) { var out = document.createElement('pre'); out.id = 'axe-result';"
                    "out.textContent = 'axe failed: ' + e; document.body.appendChild(out); });</script>");
    static std::atomic<int> pages = 0;
    const auto file = std::filesystem::temp_directory_path() /
                      ("pulsimo-axe-" + std::to_string(::getpid()) + "-" + std::to_string(++pages) + ".html");
    std::ofstream(file) << html;
    // Loading the copy by file URL lets it load axe from a file URL. The window width sets the
    // layout under test, and the virtual time budget gives the asynchronous axe.run time to finish
    // before Chromium dumps the document.
    const std::string dom = DumpDom(browser, "file://" + file.string(),
                                    "--window-size=" + std::to_string(width) + ",900 --virtual-time-budget=30000");
    std::filesystem::remove(file);
    const std::string open = "<pre id=\"axe-result\">";
    const size_t start = dom.find(open);
    // No result element means axe never wrote one, for instance when the browser or the script
    // failed to load.
    if (start == std::string::npos) return "axe gave no result";
    return dom.substr(start + open.size(), dom.find("</pre>", start) - start - open.size());
}

TEST(Browser, AxeFindsNoSeriousAccessibilityFaultOnAnyPageOnADesktopOrAPhone) {
    const std::string browser = FindChromium();
    const std::string axe = FindAxe();
    if (browser.empty() || axe.empty())
        GTEST_SKIP() << "no chromium or axe-core on this machine (scripts/install-deps.sh --test installs them)";
    ServerProcess server(FreshDatabaseUrl(Database::SqliteFile));
    httplib::Client client("127.0.0.1", server.Port());
    std::vector<std::string> results;
    int machine = 0;
    // Five submissions, two per model for two models, plus one with a speed the site leaves
    // unverified; the Location of each answer is kept so that its result page can be checked.
    for (const auto& [cpu, speed] : std::vector<std::pair<std::string, int>>{
             {"Intel(R)%20Core(TM)%20i7-4770%20CPU%20@%203.40GHz", 3700},
             {"Intel(R)%20Core(TM)%20i7-4770%20CPU%20@%203.40GHz", 3900},
             {"AMD%20Ryzen%205%203600%206-Core%20Processor",       4100},
             {"AMD%20Ryzen%205%203600%206-Core%20Processor",       4000},
             {"Intel(R)%20Pentium(R)%204%20CPU%203.00GHz",         8999}, // unverified
    }) {
        const auto added = client.Get("/pulsimo/addscore.php?macaddress=" + std::to_string(++machine) +
                                      "&speed=" + std::to_string(speed) + "&cpudesc=" + cpu +
                                      "&vendor=GenuineIntel&speedpub=3.0%20Ghz&family=f&ver=2.2");
        ASSERT_TRUE(added && added->status == 303);
        results.push_back(added->get_header_value("Location"));
    }
    // Every page on a desktop; those with wide tables and pictures on a phone too. Three
    // browsers at a time: each spends most of its time starting.
    std::vector<std::pair<std::string, int>> checks;
    // These pages are checked at desktop width only.
    for (const std::string& address : {std::string("/"), std::string("/pulsimo/models.php?sort=median"),
                                       std::string("/pulsimo/cpulist.php?page=9"), results[4]})
        checks.emplace_back(address, 1200);
    // These pages are checked at both 1200 and 390 pixels.
    for (const std::string& address :
         {std::string("/pulsimo/cpulist.php"), std::string("/pulsimo/cpulist.php?vendor=intel&q=core"),
          std::string("/pulsimo/model.php?id=1"), std::string("/pulsimo/compare.php?a=1&b=2"), results[0]})
        for (int width : {1200, 390}) checks.emplace_back(address, width);
    // Each batch of three is started, then awaited in order before the next starts, so the
    // lambdas' references to checks, browser and axe outlive every task; a failure names the
    // address and the width.
    for (size_t first = 0; first < checks.size(); first += 3) {
        std::vector<std::future<std::string>> running;
        for (size_t i = first; i < std::min(first + 3, checks.size()); ++i)
            running.push_back(std::async(std::launch::async, [&, i] {
                return AxeViolations(browser, axe, server.Port(), checks[i].first, checks[i].second);
            }));
        for (size_t i = first; i < std::min(first + 3, checks.size()); ++i)
            EXPECT_EQ(running[i - first].get(), "none") << checks[i].first << " at " << checks[i].second << " pixels";
    }
}

}  // namespace
}  // namespace scores::test
