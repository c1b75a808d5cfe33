// The built program, run as a process: what it writes where, and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"
#include "tests/info/Shapes.h"

namespace info {
namespace {

using test::Process;
using test::RunInfo;
using test::TempFile;

// Each fault must give exit status 2, empty standard output, and exactly one line on standard
// error that starts with the program's prefix and contains the case's fragment.
TEST(BinaryTest, FaultsGiveOneLineAndStatusTwo) {
    TempFile malformed(
        "------[ Logical CPU #0 ]------\nCPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n"
        "CPUID 00000001: 00000673-00000000-0387FBFF\n");
    // A readable file with no processor record in it; its fault must name the path.
    TempFile empty("nothing recorded here\n");
    // A name next to the temporary file, which does not exist.
    const std::string missing = malformed.Path() + ".missing";
    struct Case {
        std::vector<std::string> arguments;
        std::string stdinPath;
        std::string fragment;  // a part of the message that names the fault
    };
    // 8192 falls outside the accepted range 0 to 8191. 256 and 255 are in range but must be
    // missing on the machine that runs the test. The newline in "1\n2" must come back as \x0A,
    // which keeps the message on one line.
    const Case cases[] = {
        {{"--jsn"},                                                           "/dev/null",      "unknown option '--jsn'"                                                              },
        {{"--json", "--dump"},                                                "/dev/null",      "option '--dump' needs a value"                                                       },
        {{"--processor", "8192"},                                             "/dev/null",      "processor number '8192' is out of range (0 to 8191)"                                 },
        {{"--processor", "256"},                                              "/dev/null",      "there is no processor 256: this machine has "                                        },
        {{"--dump", "x", "--", "y"},                                          "/dev/null",      "unexpected argument 'y' (see --help)"                                                },
        {{"--dump", missing},                                                 "/dev/null",      missing                                                                               },
        {{"--dump", "/"},                                                     "/dev/null",      "/"                                                                                   },
        {{"--dump", malformed.Path()},                                        "/dev/null",      malformed.Path() + ":3"                                                               },
        {{"--json", "--dump", "-"},                                           malformed.Path(), ":3"                                                                                  },
        {{"--dump", empty.Path()},                                            "/dev/null",      empty.Path()                                                                          },
        {{"--raw", "--json"},                                                 "/dev/null",      "cannot be combined"                                                                  },
        {{"--processor", "1\n2"},                                             "/dev/null",      "'1\\x0A2'"                                                                           },
        {{"--dump", "-"},                                                     "/dev/zero",      "-:1: line longer than"                                                               }, // endless, and no line ends
        {{"--dump", "/dev/urandom"},                                          "/dev/null",      "/dev/urandom: larger than 64 MiB"                                                    }, // endless, with line ends
        {{"--raw", "--dump", "-"},                                            "/dev/urandom",   "-: larger than 64 MiB"                                                               },
        {{"--dump", test::DumpPath("rise-mp6-0521.txt"), "--processor", "1"},
         "/dev/null",                                                                           "there is no processor 1: " + test::DumpPath("rise-mp6-0521.txt") + " has 1 processor"},
        {{"--processor", "255"},                                              "/dev/null",      "there is no processor 255: this machine has "                                        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Process process = RunInfo(c.arguments, c.stdinPath);
        EXPECT_EQ(process.status, 2);
        EXPECT_EQ(process.out, "");
        // rfind with position 0 only matches at the start, so this checks the prefix.
        EXPECT_EQ(process.err.rfind("pulsimo-info: ", 0), 0u) << process.err;
        EXPECT_NE(process.err.find(c.fragment), std::string::npos) << process.err;
        // The first newline must be the last byte: one line, ending in a newline.
        EXPECT_EQ(process.err.find('\n'), process.err.size() - 1) << process.err;
    }
}

// A --raw dump of this machine, replayed with --dump, must give the same JSON as the live run. The
// source and machine parts are set aside because the replay's source names the dump file, as the
// check below requires.
TEST(BinaryTest, RawDumpReplaysAsThisMachine) {
    const Process raw = RunInfo({"--raw"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out.rfind("------[ Logical CPU #0 ]------\n", 0), 0u);
    TempFile dump(raw.out);

    const Process live = RunInfo({"--json"});
    const Process replayed = RunInfo({"--json", "--dump", dump.Path()});
    ASSERT_EQ(live.status, 0) << live.err;
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(test::WithoutSourceAndMachine(replayed.out), test::WithoutSourceAndMachine(live.out));
    EXPECT_EQ(test::ParseJson(replayed.out)["source"].string, dump.Path());

    // Written again from the replay, the dump is the same.
    const Process again = RunInfo({"--raw", "--dump", "-"}, dump.Path());
    EXPECT_EQ(again.out, raw.out);
}

// A processor whose leaf 0 claims 0xFFFFFFFF leaves: a capture would read none of them, but
// the raw formats write what the dump recorded.
TEST(BinaryTest, RawDumpOfAGarbageMaximumKeepsItsLeaves) {
    // Leaf 0 claims 0xFFFFFFFF leaves, yet only five are recorded. Each record must appear
    // verbatim in the --raw output.
    const std::string records[] = {
        "CPUID 00000000: FFFFFFFF-756E6547-6C65746E-49656E69\n",
        "CPUID 00000001: 000306C3-00100800-7FFAFBBF-BFEBFBFF\n",
        "CPUID 00000004: 1C004121-01C0003F-0000003F-00000000\n",
        "CPUID 80000000: 80000008-00000000-00000000-00000000\n",
        "CPUID 80000008: 00003027-00000000-00000000-00000000\n",
    };
    // A blank line follows the processor header, so the reader must also accept that layout.
    std::string text = "------[ Logical CPU #0 ]------\n\n";
    for (const std::string& record : records) text += record;
    TempFile dump(text);
    const Process raw = RunInfo({"--raw", "--dump", dump.Path()});
    ASSERT_EQ(raw.status, 0) << raw.err;
    for (const std::string& record : records) EXPECT_NE(raw.out.find(record), std::string::npos) << record;
    const Process cpuid = RunInfo({"--raw=cpuid", "--dump", dump.Path()});
    ASSERT_EQ(cpuid.status, 0) << cpuid.err;
    // The cpuid form writes hex in lower case with a sub-leaf column. Because the dump has no leaf
    // 2 or 3, leaf 4 must directly follow leaf 1.
    EXPECT_NE(cpuid.out.find("   0x00000001 0x00: eax=0x000306c3 ebx=0x00100800 ecx=0x7ffafbbf edx=0xbfebfbff\n"
                             "   0x00000004 0x00: eax=0x1c004121"),
              std::string::npos)
        << cpuid.out;
}

// The cpuid tool decodes what --raw=cpuid wrote exactly as it decodes this machine.
TEST(BinaryTest, TheCpuidToolReadsTheRawDumpAsThisMachine) {
    // The tool is looked up only at /usr/bin/cpuid; without it the test is skipped, not failed.
    if (access("/usr/bin/cpuid", X_OK) != 0) GTEST_SKIP() << "the cpuid package is not installed";
    // A few values (the initial APIC number of a virtual processor, for one) may change
    // between two readings; a difference that stays over three tries is a fault.
    std::string live;
    std::string replayed;
    // Each attempt makes a fresh dump and stops at the first match. Only the last pair is checked,
    // so a difference fails only if it appears in all three tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Process raw = RunInfo({"--raw=cpuid"});
        ASSERT_EQ(raw.status, 0) << raw.err;
        TempFile dump(raw.out);
        // "-f" makes the cpuid tool decode the file rather than the processor it runs on.
        const Process fromFile = test::RunProgram({"cpuid", "-f", dump.Path()});
        const Process fromMachine = test::RunProgram({"cpuid"});
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        ASSERT_EQ(fromMachine.status, 0) << fromMachine.err;
        replayed = fromFile.out;
        live = fromMachine.out;
        if (replayed == live) break;
    }
    EXPECT_EQ(replayed, live);
}

TEST(BinaryTest, SpeedAddsItsMemberToEitherForm) {
    const std::string file = test::DumpPath("rise-mp6-0521.txt");
    const Process json = RunInfo({"--json", "--speed", "--dump", file});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(test::MatchShape(test::ParseJson(json.out), test::ReportShape(true)), "");
    // Standard error stays empty because it is a pipe, not a terminal.
    EXPECT_EQ(json.err, "");  // standard error is not a terminal: no progress indicator

    const Process text = RunInfo({"--speed", "--dump", file});
    ASSERT_EQ(text.status, 0) << text.err;
    // The summary form gets a "Measured clock:" line. With --all, each processor also gets a
    // "Speed:" line indented by four blanks.
    EXPECT_NE(text.out.find("\nMeasured clock:"), std::string::npos) << text.out;
    const Process full = RunInfo({"--speed", "--all", "--dump", file});
    EXPECT_NE(full.out.find("\n    Speed:"), std::string::npos) << full.out;
}

// Values start in column 27: "Source:" is 7 characters plus 19 blanks, and "Processors:" is 11
// plus 15, both 26 before the value. Only processor 1 of the dual dump is asked for.
TEST(BinaryTest, TextReportOfADump) {
    const std::string file = test::DumpPath("intel-pentium3-katmai-dual-0673.txt");
    const Process process = RunInfo({"--dump", file, "--processor", "1"});
    ASSERT_EQ(process.status, 0) << process.err;
    const std::string excerpts[] = {
        "Source:" + std::string(19, ' ') + file +
            "\n"
            "Processors:               2\n",
        "Processor 1:\n"
        "  Name:                   Intel Pentium III\n"
        "  Modern decoding:\n",
        "  Classic interface (the kvCpu40 library's own answers):\n"
        "    Name:                 Intel Pentium III\n"
        "    Name from:            lookup table\n"
        "    Vendor:               Intel Corporation\n"
        "    Vendor string:        GenuineIntel\n"
        "    Vendor number:        2 (Intel)\n",
        "    Signature:            0x00000673\n"
        "    Family:               6\n"
        "    Model:                7\n"
        "    Stepping:             3\n",
        "    CPUID levels:\n"
        "      Standard:           up to leaf 0x00000003\n"
        "      Extended:           not available\n",
        "    Serial number:        0000-0673-0002-DE53-779D-7EC9\n",
    };
    for (const std::string& excerpt : excerpts)
        EXPECT_NE(process.out.find(excerpt), std::string::npos) << excerpt << "\nin\n" << process.out;
    // With --processor 1, processor 0 gets no section of its own.
    EXPECT_EQ(process.out.find("Processor 0:"), std::string::npos);
}

// The JSON is the same bytes whatever the locale, measured figures aside, and writes its
// decimals with a point; the text keeps the locale's decimal comma.
TEST(BinaryTest, TheJsonIsTheSameInEveryLocale) {
    namespace fs = std::filesystem;
    // Both the de_DE locale source and localedef are needed to build a locale with a decimal
    // comma.
    if (!fs::exists("/usr/share/i18n/locales/de_DE") || std::system("command -v localedef >/dev/null") != 0)
        GTEST_SKIP() << "needs localedef and the locale sources (Debian package locales)";
    // The anchor exists only to find the temporary directory, where the locale is built.
    const TempFile anchor;
    const std::string locales = fs::path(anchor.Path()).parent_path().string();
    const std::string build = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    // Runs the binary through env, so that LOCPATH and LC_ALL apply to the child process only.
    // Each run must exit with 0, and the lambda returns its standard output.
    const auto run = [&](const std::string& locale, const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {"env", "LOCPATH=" + locales, "LC_ALL=" + locale, PULSIMO_INFO_BINARY};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const Process process = test::RunProgram(words);
        EXPECT_EQ(process.status, 0) << process.err;
        return process.out;
    };
    const std::string dump = test::DumpPath("rise-mp6-0521.txt");
    // Without --speed, nothing is measured, so the two locales must give identical bytes.
    EXPECT_EQ(run("de_DE.UTF-8", {"--json", "--dump", dump}), run("C", {"--json", "--dump", dump}));
    // the speed test's figures, measured on this machine, in words
    const std::string measured = run("de_DE.UTF-8", {"--json", "--speed", "--dump", dump});
    // Measured figures vary from run to run, so only their form is checked: a decimal point in the
    // JSON and never a comma.
    EXPECT_TRUE(std::regex_search(measured, std::regex(R"("frequency": "\d+\.\d Ghz")"))) << measured;
    EXPECT_FALSE(std::regex_search(measured, std::regex(R"(\d,\d Ghz)"))) << measured;
    const std::string text = run("de_DE.UTF-8", {"--speed", "--all", "--dump", dump});
    // The same run as text must use the locale's comma, as in "3,2 Ghz".
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d,\d Ghz)"))) << "the text follows the locale:\n" << text;
}

TEST(BinaryTest, HelpAndVersionGoToStandardOutput) {
    // option is a std::string, so the == below compares text rather than pointers.
    for (const std::string option : {"--help", "-h", "--version"}) {
        const Process process = RunInfo({option});
        EXPECT_EQ(process.status, 0);
        // --version output starts with "pulsimo-info ", and both help options start with the usage
        // line.
        EXPECT_EQ(process.out.rfind(option == "--version" ? "pulsimo-info " : "Usage: pulsimo-info", 0), 0u);
        EXPECT_EQ(process.err, "");
    }
}

// Redirections apply left to right: 2>&1 first sends standard error into the pipe, and then
// >/dev/full moves only standard output. Every write to /dev/full fails with "No space left on
// device".
TEST(BinaryTest, WriteErrorsAreReported) {
    // Standard error into the pipe, standard output into a full device.
    const std::string command = std::string("'") + PULSIMO_INFO_BINARY + "' --version 2>&1 >/dev/full";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // fgets reads only the first line, at most 255 bytes and a terminator, so the message must fit
    // in it.
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    // pclose returns a wait status, and WEXITSTATUS reads the code from it. The code must be 1,
    // which differs from status 2 for usage faults.
    const int status = pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_STREQ(line, "pulsimo-info: cannot write standard output: No space left on device\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace info
