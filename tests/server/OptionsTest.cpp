// The command line: what each option sets, the one-line errors, and --delete.
#include <gtest/gtest.h>

#include "server/Identity.h"
#include "server/Options.h"
#include "tests/server/Databases.h"
#include "tests/server/ServerProcess.h"

namespace scores::test {
namespace {

TEST(ParseOptions, DefaultsToLoopbackAndTheUsersDataFolder) {
    // ParseOptions takes the arguments, then the data-home folder, then the home folder. A null
    // data home lets the home folder decide, so "/home/ada" gives
    // "/home/ada/.local/share/pulsimo/scores.db" behind the "sqlite:" prefix.
    const Options defaults = ParseOptions({}, nullptr, "/home/ada");
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 8080);
    EXPECT_EQ(defaults.database, "sqlite:/home/ada/.local/share/pulsimo/scores.db");
    // An absolute data home takes the place of the home folder's ".local/share". "/data" becomes
    // "sqlite:/data/pulsimo/scores.db", and the home argument plays no part.
    EXPECT_EQ(ParseOptions({}, "/data", "/home/ada").database, "sqlite:/data/pulsimo/scores.db");
    // A relative XDG_DATA_HOME is to be ignored.
    EXPECT_EQ(ParseOptions({}, "data", "/home/ada").database, "sqlite:/home/ada/.local/share/pulsimo/scores.db");
}

TEST(ParseOptions, ReadsListenDatabaseAndDelete) {
    // "[::1]:0" is the bracketed form for an IPv6 host, and the brackets are not kept in host.
    // Both folders are null, yet nothing is thrown, because --database is given and no default
    // path is needed.
    const Options o =
        ParseOptions({"--listen", "[::1]:0", "--database=postgresql://", "--delete", "00a0c9"}, nullptr, nullptr);
    EXPECT_EQ(o.host, "::1");
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.database, "postgresql://");
    // The machine given to --delete is uppercased, so "00a0c9" and "00A0C9" name the same machine.
    EXPECT_EQ(o.deleteMachine, "00A0C9");
    EXPECT_EQ(ParseOptions({"--listen=0.0.0.0:80"}, "/d", nullptr).host, "0.0.0.0");
    // --trusted-proxy may be given more than once and collects its values in order, while the
    // other options refuse a second use. A submit rate of 0 is accepted here, while
    // --max-connections refuses 0.
    const Options limits = ParseOptions({"--trusted-proxy", "127.0.0.1", "--trusted-proxy=::1", "--submit-rate", "0",
                                         "--max-connections=10", "--max-client-connections", "2"},
                                        "/d", nullptr);
    EXPECT_EQ(limits.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(limits.submitsPerMinute, 0);
    EXPECT_EQ(limits.connectionsMax, 10);
    EXPECT_EQ(limits.clientConnectionsMax, 2);
    // Without these options no proxy is trusted and a client may submit 30 times a minute.
    const Options defaults = ParseOptions({}, "/d", nullptr);
    EXPECT_TRUE(defaults.trustedProxies.empty());
    EXPECT_EQ(defaults.submitsPerMinute, 30);
}

TEST(ParseOptions, AcceptsEachFormOfTheCommandLine) {
    // Each row runs with data home "/d", so the default database of a row is
    // "sqlite:/d/pulsimo/scores.db".
    struct Row {
        std::vector<std::string> arguments;
        std::string host;
        std::string database;
        bool help;
        bool version;
    };
    // A value that looks like an option is taken as it stands, so "--listen" becomes the database.
    // Unique prefixes such as "--list" and "--data" stand for whole options. Asking for help or
    // version leaves the database empty. A lone "--" ends the options and is not an argument
    // itself.
    const Row rows[] = {
        {{"--listen", "10.0.0.1:1"},           "10.0.0.1",  "sqlite:/d/pulsimo/scores.db", false, false},
        {{"--listen=10.0.0.1:1", "--"},        "10.0.0.1",  "sqlite:/d/pulsimo/scores.db", false, false},
        {{"--database", "--listen"},           "127.0.0.1", "--listen",                    false, false}, // a value as it stands
        {{"--list", "10.0.0.1:1", "--data=x"}, "10.0.0.1",  "x",                           false, false}, // abbreviations
        {{"-h"},                               "127.0.0.1", "",                            true,  false},
        {{"--version", "--help"},              "127.0.0.1", "",                            true,  true },
        {{"--"},                               "127.0.0.1", "sqlite:/d/pulsimo/scores.db", false, false},
    };
    for (const Row& row : rows) {
        // The trace names the row's arguments in any failure, since one loop runs every row.
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const Options o = ParseOptions(row.arguments, "/d", "/h");
        EXPECT_EQ(o.host, row.host);
        EXPECT_EQ(o.database, row.database);
        EXPECT_EQ(o.help, row.help);
        EXPECT_EQ(o.version, row.version);
    }
}

TEST(ParseOptions, RefusesBadArgumentsWithOneLine) {
    // Only a piece of each message is checked, so wording may grow around it. An unknown option's
    // name is quoted without its "=value", and control bytes in it are written as escapes (a tab
    // as "\x09"), so even hostile input yields one line.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--listen", "localhost"},                          "is not HOST:PORT"                             },
        {{"--listen", "127.0.0.1:65536"},                    "port is not a number"                         },
        {{"--listen", "127.0.0.1:http"},                     "port is not a number"                         },
        {{"--listen"},                                       "option '--listen' needs a value"              },
        {{"--delete"},                                       "option '--delete' needs a value"              },
        {{"--database", ""},                                 "needs a URL"                                  },
        {{"--delete", "not-hex"},                            "--delete: macaddress is not"                  },
        {{"--trusted-proxy", "proxy.example"},               "is not an IP address"                         },
        {{"--submit-rate", "-1"},                            "is not a whole number from 0"                 },
        {{"--max-connections", "0"},                         "is not a whole number from 1"                 },
        {{"--submit-rate", "1", "--submit-rate", "2"},       "more than once"                               },
        {{"--frobnicate"},                                   "unknown option '--frobnicate'"                },
        {{"--frob=\x1b[2J"},                                 "unknown option '--frob'"                      },
        {{"--fr\tob"},                                       "unknown option '--fr\\x09ob'"                 },
        {{"-x"},                                             "unknown option '-x'"                          },
        {{"-hx"},                                            "unknown option '-x' in '-hx'"                 },
        {{"--d", "x"},                                       "ambiguous option '--d' (--database, --delete)"},
        {{"--help=yes"},                                     "option '--help' takes no value"               },
        {{"--vers=\n"},                                      "option '--version' takes no value"            },
        {{"scores.db"},                                      "unexpected argument 'scores.db'"              },
        {{"--", "--help"},                                   "unexpected argument '--help'"                 },
        {{"-"},                                              "unexpected argument '-'"                      },
        {{"--listen", "1.2.3.4:1", "--listen", "1.2.3.4:2"}, "option '--listen' is given more than once"    },
        {{"--database=a", "--database", "b"},                "option '--database' is given more than once"  },
    };
    // Each case must throw OptionError. If it returns, ADD_FAILURE names the first argument.
    // Another exception type escapes the catch and fails the test as an error.
    for (const auto& [arguments, reason] : cases) {
        try {
            ParseOptions(arguments, "/d", "/h");
            ADD_FAILURE() << arguments[0] << " was accepted";
        } catch (const OptionError& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
            // Messages must hold no line feed, because the command prints each one as a single
            // error line.
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
    // With no data home, no home folder and no --database, no default can be built, so parsing
    // throws.
    EXPECT_THROW(ParseOptions({}, nullptr, nullptr), OptionError);
}

TEST(ScoresCommand, HelpVersionErrorsAndDelete) {
    // RunScores overwrites output on each call with standard output and standard error together.
    std::string output;
    // Help and version exit with 0. An option error exits with 2 and prints the program name, the
    // parser's message and "(see --help)". A database that cannot be used exits with 1.
    EXPECT_EQ(RunScores({"--help"}, output), 0);
    EXPECT_NE(output.find("--listen HOST:PORT"), std::string::npos);
    EXPECT_EQ(RunScores({"--version"}, output), 0);
    // rfind from position 0 tests that the output starts with the program name and a blank.
    EXPECT_EQ(output.rfind("pulsimo-scores ", 0), 0u);
    EXPECT_EQ(RunScores({"-h"}, output), 0);
    EXPECT_NE(output.find("  -h, --help"), std::string::npos);
    EXPECT_EQ(RunScores({"--bogus"}, output), 2);
    EXPECT_EQ(output, "pulsimo-scores: unknown option '--bogus' (see --help)\n");
    EXPECT_EQ(RunScores({"--listen"}, output), 2);
    EXPECT_EQ(output, "pulsimo-scores: option '--listen' needs a value (see --help)\n");
    EXPECT_EQ(RunScores({"--database", "mysql://x"}, output), 1);
    // The one line feed must be the last byte, so the whole failure is a single line.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;

    // The first server holds the port, so a second command on that port must fail to listen and
    // exit with 1. The block ends the server before the database file is used again.
    const std::string url = FreshDatabaseUrl(Database::SqliteFile);
    {
        ServerProcess first(url);
        EXPECT_EQ(RunScores({"--listen", "127.0.0.1:" + std::to_string(first.Port()), "--database", url}, output), 1);
        EXPECT_EQ(output, "pulsimo-scores: cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + "\n");
    }
    {
        // Machine keys come from the storage's secret, so the test derives the keys the command
        // will look for. The block ends before the command opens the same file.
        auto storage = OpenStorage(url);
        const std::string abc = MachineKey(storage->Secret(), "ABC123");
        storage->Add(Sample(abc, 1000));
        storage->Add(Sample(abc, 2000));
        storage->Add(Sample(MachineKey(storage->Secret(), "DEF456"), 1500));
    }
    // The lowercase "abc123" finds ABC123's two submissions and removes both. One machine and one
    // submission, DEF456's, remain, and the command exits 0 instead of serving.
    EXPECT_EQ(RunScores({"--database", url, "--delete", "abc123"}, output), 0);
    EXPECT_EQ(output, "removed 2 submissions of that machine\n");
    auto storage = OpenStorage(url);
    EXPECT_EQ(storage->Machines(), 1);
    EXPECT_EQ(storage->Submissions(10, 0, "").size(), 1u);
}

}  // namespace
}  // namespace scores::test
