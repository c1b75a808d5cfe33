/*
 * Tests ParseCommandLine, which takes the site from --site, then from the environment value passed
 * in (named PULSIMO_SITE in its reasons), then from the built-in ScoreServer, and which sets the
 * help, version and terminal flags. Each row expects either a site and the set flags, or an empty
 * site and the exact CommandLineError text. The row names serve as the test names.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

#include "app/Addresses.h"

namespace pulsimo {
namespace {

struct LineRow {
    const char* name;
    QStringList arguments;
    const char* environmentSite;
    std::string site;          // empty: an error is expected
    std::string errorOrFlags;  // the error, or the flags "help", "version", "terminal"
};

class CommandLineTest : public ::testing::TestWithParam<LineRow> {};

TEST_P(CommandLineTest, OptionsAndTheSiteFromTheCommandLineTheEnvironmentOrTheBuild) {
    const LineRow& row = GetParam();
    // An empty expected site means the parse must throw CommandLineError with exactly that text.
    // Returning normally is reported as a failure.
    if (row.site.empty()) {
        try {
            ParseCommandLine(row.arguments, row.environmentSite);
            ADD_FAILURE() << "accepted";
        } catch (const CommandLineError& error) {
            EXPECT_EQ(error.what(), row.errorOrFlags);
        }
        return;
    }
    const CommandLine line = ParseCommandLine(row.arguments, row.environmentSite);
    EXPECT_EQ(line.site, row.site);
    std::string flags;
    // Flags are collected in the fixed order help, version, terminal, whatever their order on the
    // line. So --terminal --version -h gives "help version terminal".
    for (const auto& [set, flag] : {
             std::pair{line.help,     "help"    },
             std::pair{line.version,  "version" },
             std::pair{line.terminal, "terminal"}
    })
        if (set) flags += flags.empty() ? flag : std::string(" ") + flag;
    EXPECT_EQ(flags, row.errorOrFlags);
}

const std::string kBuilt = ScoreServer();

// An option wins over the environment, even over an unusable one. A null or empty environment
// falls back to the build's site. After "--" every argument is plain, so "--help" there is
// refused. The word after --site is taken as its value even when it looks like an option. The
// first fault in order is the one named. Control characters are shown as upper-case \x escapes,
// for example ESC as \x1B and a newline as \x0A. Single-dash toolkit options are refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(
        LineRow{
            "Nothing", {},
             nullptr, kBuilt, ""
},
        LineRow{"EmptyEnvironment", {}, "", kBuilt, ""},
        LineRow{"Environment", {}, "http://127.0.0.1:8080/", "http://127.0.0.1:8080", ""},
        LineRow{"OptionWins", {"--site", "https://a.example/"}, "http://b.example", "https://a.example", ""},
        LineRow{"OptionWinsOverABadEnvironment", {"--site=http://a.example"}, "nonsense", "http://a.example", ""},
        LineRow{"Flags", {"--terminal", "--version", "-h"}, nullptr, kBuilt, "help version terminal"},
        LineRow{"HelpLong", {"--help"}, nullptr, kBuilt, "help"},
        LineRow{"EndOfOptions", {"--terminal", "--"}, nullptr, kBuilt, "terminal"},
        LineRow{"SiteBeforeTheEnd",
                {
                    "--site=http://a.example",
                    "--",
                },
                nullptr,
                "http://a.example",
                ""},
        LineRow{"AfterTheEnd", {"--", "--help"}, nullptr, "", "unexpected argument '--help'"},
        LineRow{"Dash", {"-"}, nullptr, "", "unexpected argument '-'"},
        LineRow{"UnknownWithValue", {"--bo\x1bgus=1"}, nullptr, "", "unknown option '--bo\\x1Bgus'"},
        LineRow{"FirstFaultNamed", {"--terminal", "--bogus", "--site"}, nullptr, "", "unknown option '--bogus'"},
        LineRow{"ValueTakenAsItStands",
                {"--site", "--terminal"},
                nullptr,
                "",
                "bad site address '--terminal' (--site): it does not start with http:// or https://"},
        LineRow{"Unknown", {"--bogus"}, nullptr, "", "unknown option '--bogus'"},
        LineRow{"ToolkitOption", {"-platform", "xcb"}, nullptr, "", "unknown option '-platform'"},
        LineRow{"Argument", {"file.txt"}, nullptr, "", "unexpected argument 'file.txt'"},
        LineRow{"NoValue", {"--site"}, nullptr, "", "option '--site' needs a value"},
        LineRow{"ValueForAFlag", {"--terminal=yes"}, nullptr, "", "option '--terminal' takes no value"},
        LineRow{"Twice",
                {"--site", "http://a", "--site", "http://b"},
                nullptr,
                "",
                "option '--site' is given more than once"},
        LineRow{"BadOption",
                {"--site", "ftp://a.example"},
                nullptr,
                "",
                "bad site address 'ftp://a.example' (--site): it does not start with http:// or https://"},
        LineRow{"BadEnvironment",
                {},
                "http://a.example:99999",
                "",
                "bad site address 'http://a.example:99999' (PULSIMO_SITE): its port is not a number from 1 "
                "to 65535"},
        LineRow{"ControlCharactersShown",
                {"--site", "http://a\nb"},
                nullptr,
                "",
                "bad site address 'http://a\\x0Ab' (--site): it holds a blank, a control or a non-ASCII "
                "character"}),
    [](const ::testing::TestParamInfo<LineRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pulsimo
