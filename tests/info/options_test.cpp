/*
 * Checks ParseOptions, the command-line parser, against two tables. The first table maps accepted
 * argument lists to the parsed fields. The second maps rejected lists to the exact text of the
 * OptionError thrown. A separate test shows that help and version are recognised even alongside
 * other options. Each table row runs under SCOPED_TRACE, so a failure names its arguments.
 */
#include <gtest/gtest.h>

#include "app/info/Options.h"

namespace info {
namespace {

// Expected parse of one command line; an empty optional means the option was not given.
struct ValidCase {
    std::vector<std::string> arguments;
    OutputKind output;
    std::optional<std::string> dump;
    std::optional<uint32_t> processor;
    bool speed;
};

TEST(OptionsTest, ValidCommandLines) {
    // Notable rows: a later --raw=cpuid overrides --raw; the value after --dump is taken verbatim
    // even when it looks like an option; processor numbers go up to 8191, with leading zeros
    // allowed ("007" gives 7); unambiguous prefixes such as --proc and --js are accepted; a
    // trailing "--" is allowed; and repeating --json is harmless, unlike repeating --dump or
    // --processor.
    const ValidCase cases[] = {
        {{},                              OutputKind::Text,     {},             {},   false},
        {{"--json"},                      OutputKind::Json,     {},             {},   false},
        {{"--raw"},                       OutputKind::Raw,      {},             {},   false},
        {{"--raw", "--dump", "a.txt"},    OutputKind::Raw,      "a.txt",        {},   false},
        {{"--raw=cpuid"},                 OutputKind::RawCpuid, {},             {},   false},
        {{"--raw", "--raw=cpuid"},        OutputKind::RawCpuid, {},             {},   false},
        {{"--svg", "--dump", "a.txt"},    OutputKind::Svg,      "a.txt",        {},   false},
        {{"--dump", "-", "--json"},       OutputKind::Json,     "-",            {},   false},
        {{"--dump=cpu dump.txt"},         OutputKind::Text,     "cpu dump.txt", {},   false},
        {{"--dump", "--json"},            OutputKind::Text,     "--json",       {},   false}, // a value is taken as it stands
        {{"--processor", "0"},            OutputKind::Text,     {},             0,    false},
        {{"--processor=255", "--speed"},  OutputKind::Text,     {},             255,  true },
        {{"--processor", "256"},          OutputKind::Text,     {},             256,  false},
        {{"--processor=8191"},            OutputKind::Text,     {},             8191, false},
        {{"--proc", "3", "--js"},         OutputKind::Json,     {},             3,    false}, // abbreviations
        {{"--json", "--"},                OutputKind::Json,     {},             {},   false},
        {{"--raw=cpuid", "--dump", "-"},  OutputKind::RawCpuid, "-",            {},   false},
        {{"--processor", "007"},          OutputKind::Text,     {},             7,    false},
        {{"--speed", "--json", "--json"}, OutputKind::Json,     {},             {},   true },
    };
    for (const ValidCase& c : cases) {
        // Labels any failure in this iteration with the argument list.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.dump, c.dump);
        EXPECT_EQ(options.processor, c.processor);
        EXPECT_EQ(options.speed, c.speed);
        // None of these lines asks for help or version, so neither flag may be set.
        EXPECT_FALSE(options.help || options.version);
    }
}

TEST(OptionsTest, HelpAndVersionWin) {
    // -h is recognised even after an output option.
    EXPECT_TRUE(ParseOptions({"--json", "-h"}).help);
    EXPECT_TRUE(ParseOptions({"--help"}).help);
    EXPECT_TRUE(ParseOptions({"--version"}).version);
    // rfind with position 0 is a starts-with test on the version text.
    EXPECT_EQ(VersionText().rfind("pulsimo-info ", 0), 0u);
}

TEST(OptionsTest, FaultsAreNamed) {
    // Messages quote the argument with control characters escaped as uppercase \xHH ("x\ny"
    // becomes 'x\x0Ay'). An abbreviation is reported under its full name ("--js=on" names
    // '--json'). A single-dash word reports its first letter. 4294967296 (2^32) and a 20-digit
    // number are reported as out of range rather than wrapping. A sign, a blank, a 0x prefix or an
    // empty string is "not a number". In a conflict, --svg is named first even when it comes
    // second.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"},                              "unknown option '--bogus'"                                 },
        {{"-x"},                                   "unknown option '-x'"                                      },
        {{"-json"},                                "unknown option '-j' in '-json'"                           },
        {{"--js=on"},                              "option '--json' takes no value"                           },
        {{"--help=\x1b"},                          "option '--help' takes no value"                           },
        {{"--", "--json"},                         "unexpected argument '--json'"                             },
        {{"--raw", "cpuid"},                       "unexpected argument 'cpuid'"                              },
        {{"--json", ""},                           "unexpected argument ''"                                   },
        {{"--json=1"},                             "option '--json' takes no value"                           },
        {{"--dump"},                               "option '--dump' needs a value"                            },
        {{"--dump="},                              "option '--dump' needs a file name"                        },
        {{"--dump", "a", "--dump", "b"},           "option '--dump' is given more than once"                  },
        {{"--processor"},                          "option '--processor' needs a value"                       },
        {{"--processor", "8192"},                  "processor number '8192' is out of range (0 to 8191)"      },
        {{"--processor", "4294967296"},            "processor number '4294967296' is out of range (0 to 8191)"},
        {{"--processor", "99999999999999999999"},
         "processor number '99999999999999999999' is out of range (0 to 8191)"                                },
        {{"--processor", "1", "--processor", "1"}, "option '--processor' is given more than once"             },
        {{"--processor", "-1"},                    "processor number '-1' is not a number"                    },
        {{"--processor", " 1"},                    "processor number ' 1' is not a number"                    },
        {{"--processor", "0x1"},                   "processor number '0x1' is not a number"                   },
        {{"--processor", ""},                      "processor number '' is not a number"                      },
        {{"report"},                               "unexpected argument 'report'"                             },
        {{"x\ny"},                                 "unexpected argument 'x\\x0Ay'"                            },
        {{"--bo\x1b[2Jgus"},                       "unknown option '--bo\\x1B[2Jgus'"                         },
        {{"--json=\r"},                            "option '--json' takes no value"                           },
        {{"--processor", "1\n2"},                  "processor number '1\\x0A2' is not a number"               },
        {{"-"},                                    "unexpected argument '-'"                                  },
        {{"--raw", "--json"},                      "options '--raw' and '--json' cannot be combined"          },
        {{"--raw=cpuid", "--json"},                "options '--raw' and '--json' cannot be combined"          },
        {{"--raw=CPUID"},                          "unknown dump format 'CPUID' (--raw=cpuid or --raw)"       },
        {{"--raw="},                               "unknown dump format '' (--raw=cpuid or --raw)"            },
        {{"--speed", "--raw"},                     "options '--raw' and '--speed' cannot be combined"         },
        {{"--raw", "--processor", "1"},            "options '--raw' and '--processor' cannot be combined"     },
        {{"--svg", "--json"},                      "options '--svg' and '--json' cannot be combined"          },
        {{"--raw", "--svg"},                       "options '--svg' and '--raw' cannot be combined"           },
        {{"--svg", "--all"},                       "options '--svg' and '--all' cannot be combined"           },
        {{"--svg", "--processor", "0"},            "options '--svg' and '--processor' cannot be combined"     },
        {{"--svg", "--speed"},                     "options '--svg' and '--speed' cannot be combined"         },
        {{"--svg", "--watch"},                     "options '--svg' and '--watch' cannot be combined"         },
        {{"--svg=x"},                              "option '--svg' takes no value"                            },
    };
    // Each row must be rejected with exactly its message.
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        try {
            ParseOptions(arguments);
            // Reached only if ParseOptions returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const OptionError& error) {
            // Any other exception type escapes this catch and is reported by gtest as a failure of
            // the test.
            EXPECT_EQ(error.what(), message);
        }
    }
}

}  // namespace
}  // namespace info
