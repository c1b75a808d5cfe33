/*
 * Checks the terminal mode and its helpers. RunInTerminal runs ten passes over fake tick, cycle
 * and sleep services, and prints a progress bar, the speed with its verdict, the effective clock
 * and the submission address, wrapped to the terminal width. A write error ends it with status 1.
 * The sentences for the effective clock, the choice between terminal and window by display
 * variables, and the list of toolkit platforms to try are tested row by row.
 */
#include "app/Terminal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/Addresses.h"
#include "app/SpeedResult.h"
#include "tests/app/FakeCounters.h"

namespace pulsimo {
namespace {

// Sleeping only moves the fake time forward, never back, and records each target. Runs take no
// real time, and the test can read the total elapsed time from now.
class FakeClock final : public TerminalClock {
public:
    int64_t now = 5000;
    std::vector<int64_t> waits;
    int64_t NowMs() override { return now; }
    void SleepUntil(int64_t ms) override {
        waits.push_back(ms);
        if (ms > now) now = ms;
    }
};

// Services with no processor values and no effective clock, over the fakes given.
TerminalServices BlankServices(fakes::FakeCounters& counters, FakeClock& clock) {
    return {[&] { return counters.Tick(); },
            [&] { return counters.Cycles(); },
            [] { return ProcessorFacts{}; },
            "http://scores.example",
            ".",
            &clock,
            [] { return RealClock{}; }};
}

// Splits at '\n'. A trailing newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RunInTerminal, TenPassesThenTheResultAndTheSubmissionAddress) {
    // 2000 cycles per µs over 999 ms of 1 ms ticks gives 1998.0 MHz. That prints as "1998,0" with
    // the comma, and its verdict is 2, since 1998 is not above 2000 but is above 1500.
    fakes::FakeCounters counters{.tickStepMicroseconds = 1000, .cyclesPerMicrosecond = 2000};
    FakeClock clock;
    const ProcessorFacts facts{"0050BA12CD34", "R&D CPU", "Vendor Inc", "x86 Family 6 Model 7 Stepping 3", "2 Ghz"};
    TerminalServices services{[&] { return counters.Tick(); },
                              [&] { return counters.Cycles(); },
                              [&] { return facts; },
                              "http://scores.example",
                              ",",
                              &clock,
                              [] {
                                  return RealClock{3652, "chain", false, ""};
                              }};
    std::ostringstream out;
    EXPECT_EQ(RunInTerminal(out, false, services), 0);
    const auto lines = Lines(out.str());

    std::vector<std::string> bars;
    for (const auto& line : lines)
        if (!line.empty() && line[0] == '[') bars.push_back(line.substr(line.size() - 4));
    EXPECT_EQ(bars, (std::vector<std::string>{" 10%", " 20%", " 30%", " 40%", " 50%", " 60%", " 70%", " 80%", " 90%",
                                              "100%"}));
    // The fake clock starts at 5000 ms.
    EXPECT_EQ(clock.now, 5000 + 3000) << "the tenth pass comes 3 s after the start";
    const std::string text = out.str();
    // The verdict wraps to 80 columns under its value's column.
    EXPECT_NE(
        text.find(common::WrapWords("Speed:           1998,0 MHz\n                 " + VerdictText(2) +
                                        "\nEffective clock: 3652 MHz, one core busy (a timed chain of additions)\n" +
                                        "                 Your cores ran at 3652 MHz; the counter above ticks at "
                                        "a fixed 1998 MHz.\n\n",
                                    80, 17)),
        std::string::npos)
        << text;
    // The address stands on a line of its own so it can be copied whole.
    EXPECT_NE(text.find("\n" + ScoreSubmissionAddress("http://scores.example", facts, 1998.0) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("Processor:       R&D CPU\n"), std::string::npos);
}

// Only blanks break a line, and indentation goes only on lines the wrapping starts, not on lines
// after existing newlines. Blanks inside a line stay, a word longer than the width stays whole,
// and width counts characters: "ääää ü" is 6 columns though each ä is two bytes in UTF-8.
TEST(WrapWords, BreaksAtBlanksOnlyAndIndentsTheLinesItStarts) {
    struct Case {
        const char* text;
        size_t width, indent;
        const char* wrapped;
    };
    const Case cases[] = {
        {"close all other applications.",     12, 0, "close all\nother\napplications."   },
        {"Speed:  a b c",                     11, 8, "Speed:  a b\n        c"            },
        {"  kept lead",                       7,  0, "  kept\nlead"                      },
        {"one\n\ntwo three",                  5,  2, "one\n\ntwo\n  three"               },
        {"http://scores.example/a?b=c short", 10, 0, "http://scores.example/a?b=c\nshort"},
        {"two  blanks stay",                  40, 0, "two  blanks stay"                  },
        {"\u00e4\u00e4\u00e4\u00e4 \u00fc",   6,  0, "\u00e4\u00e4\u00e4\u00e4 \u00fc"   }, // columns, not bytes
        {"end\n",                             80, 0, "end\n"                             },
    };
    for (const Case& c : cases) EXPECT_EQ(common::WrapWords(c.text, c.width, c.indent), c.wrapped) << c.text;
}

// At each width every line must fit, except the submission address, which is never broken and may
// run longer.
TEST(RunInTerminal, WrapsToTheWidthWithoutBreakingWords) {
    for (const size_t width : {40u, 80u, 100u, 132u}) {
        SCOPED_TRACE(width);
        fakes::FakeCounters counters;
        FakeClock clock;
        const ProcessorFacts facts{"0050BA12CD34", "Intel(R) Core(TM) i7-12700K with a long name for a narrow terminal",
                                   "GenuineIntel", "x86 Family 6 Model 151 Stepping 2", "3.6 Ghz"};
        TerminalServices services{[&] { return counters.Tick(); },
                                  [&] { return counters.Cycles(); },
                                  [&] { return facts; },
                                  "http://scores.example",
                                  ".",
                                  &clock,
                                  [] {
                                      return RealClock{3652, "chain", true, ""};
                                  }};
        services.width = width;
        std::ostringstream out;
        ASSERT_EQ(RunInTerminal(out, false, services), 0);
        std::string words;
        for (const std::string& line : Lines(out.str())) {
            if (!line.starts_with("http://scores.example/pulsimo/addscore.php?")) {
                EXPECT_LE(line.size(), width) << line;
            }
            // Lines are joined with blanks so a word split across lines would show up as two
            // pieces and fail the searches below.
            if (!line.empty() && line[0] != '[') words += line + " ";
        }
        // Every word is whole on some line: "applications." never splits, "al" / "l" never appear.
        for (const char* word : {" all other applications. ", " cool ", " i7-12700K ", " disagrees "})
            EXPECT_NE(words.find(word), std::string::npos) << word << "\n" << out.str();
        EXPECT_NE(out.str().find("\nhttp://scores.example/pulsimo/addscore.php?macaddress=0050BA12CD34&"),
                  std::string::npos);
    }
}

// The stream is already bad before the first write. The error must go to the errors stream, the
// status must be 1, and no pass may sleep.
TEST(RunInTerminal, AWriteErrorStopsTheTestWithStatusOne) {
    fakes::FakeCounters counters;
    FakeClock clock;
    const TerminalServices services = BlankServices(counters, clock);
    std::ostringstream errors;
    TerminalServices withErrors = services;
    withErrors.errors = &errors;
    std::ostringstream out;
    out.setstate(std::ios::badbit);  // as a full disk leaves it
    EXPECT_EQ(RunInTerminal(out, false, withErrors), 1);
    EXPECT_TRUE(errors.str().starts_with("pulsimo: cannot write standard output")) << errors.str();
    EXPECT_EQ(clock.now, 5000) << "no pass runs once the output has failed";
}

// An interactive terminal redraws the bar in place with carriage returns: between the first '\r'
// and "Measuring" there is at least one '\r' per pass and a single newline.
TEST(RunInTerminal, InteractiveOutputRedrawsOneLine) {
    fakes::FakeCounters counters;
    FakeClock clock;
    const TerminalServices services = BlankServices(counters, clock);
    std::ostringstream out;
    RunInTerminal(out, true, services);
    const std::string text = out.str();
    const std::string bar = text.substr(text.find('\r'), text.find("Measuring") - text.find('\r'));
    EXPECT_EQ(std::count(bar.begin(), bar.end(), '\n'), 1);
    EXPECT_GE(std::count(bar.begin(), bar.end(), '\r'), 10);
}

// Each method name maps to its own phrase, an uncertain figure adds the note about the
// multiplication chain, and an unmeasured clock shows only its reason.
TEST(RealClockText, TellsTheFigureAndHowItWasCountedOrWhyNot) {
    const struct {
        RealClock clock;
        const char* text;
    } rows[] = {
        {{4012, "cycles", false, ""},                   "4012 MHz, one core busy (core cycles counted by the kernel)"},
        {{4012, "aperf", false, ""},                    "4012 MHz, one core busy (core cycles counted by APERF)"     },
        {{3652, "chain", false, ""},                    "3652 MHz, one core busy (a timed chain of additions)"       },
        {{3652, "chain", true, ""},
         "3652 MHz, one core busy (a timed chain of additions; uncertain: a chain of multiplications disagrees by more "
         "than 2 %)"                                                                                                 },
        {{0, "", false, "no counter; a NetBurst core"}, "not measured: no counter; a NetBurst core"                  },
    };
    for (const auto& row : rows) EXPECT_EQ(RealClockText(row.clock), row.text);
}

// An uncertain figure is prefixed by "about". 2106.4 prints as 2106. The figures 1002 and 982 are
// 20 MHz apart, within 2 % of 1002, so that row gets the agreeing sentence even though it is
// uncertain; 981 is 21 MHz apart and gets the counter sentence.
TEST(RealSpeedSentence, SaysWhichFigureIsTheRealSpeed) {
    const struct {
        RealClock clock;
        double counter;
        const char* text;
    } rows[] = {
        {{3469, "cycles", false, ""},
         2106.4,                             "Your cores ran at 3469 MHz; the counter above ticks at a fixed 2106 MHz."                        },
        {{3469, "chain", true, ""},
         2106.4,                             "Your cores ran at about 3469 MHz; the counter above ticks at a fixed 2106 MHz."                  },
        {{1002, "chain", true, ""},   982.0, "Your cores ran at 1002 MHz, as the figure above says."                                           }, // within 2 %
        {{1002, "chain", false, ""},  981.0, "Your cores ran at 1002 MHz; the counter above ticks at a fixed 981 MHz."                         },
        {{0, "", false, "why"},
         2106.4,                             "The counter above ticks at a fixed 2106 MHz; how fast your cores ran could not be measured here."},
    };
    for (const auto& row : rows) EXPECT_EQ(RealSpeedSentence(row.clock, row.counter), row.text);
}

struct DisplayRow {
    const char* display;
    const char* wayland;
    bool none;
};

class NoDisplayTest : public ::testing::TestWithParam<DisplayRow> {};

// No display only when both variables are null or empty, and either one set counts as a display.
TEST_P(NoDisplayTest, EitherVariableMeansADisplay) {
    EXPECT_EQ(NoDisplay(GetParam().display, GetParam().wayland), GetParam().none);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoDisplayTest,
                         ::testing::Values(DisplayRow{nullptr, nullptr, true}, DisplayRow{"", "", true},
                                           DisplayRow{":0", nullptr, false}, DisplayRow{nullptr, "wayland-0", false}));

struct PlatformRow {
    const char* qtPlatform;
    const char* sessionType;
    const char* desktop;
    const char* platforms;
    bool tellsFailure;
};

class PlatformsToTryTest : public ::testing::TestWithParam<PlatformRow> {};

// A set QT_QPA_PLATFORM is used as given. Otherwise a wayland session tries wayland first, except
// on the GNOME desktop row, which tries xcb only. "minimal" is appended unless the list already
// ends with it, and then tellsFailure is false; "minimalegl" is a different name, so minimal is
// still added.
TEST_P(PlatformsToTryTest, WhatTheToolkitWouldTryThenMinimal) {
    const PlatformList list = PlatformsToTry(GetParam().qtPlatform, GetParam().sessionType, GetParam().desktop);
    EXPECT_EQ(list.platforms, GetParam().platforms);
    EXPECT_EQ(list.tellsFailure, GetParam().tellsFailure);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlatformsToTryTest,
                         ::testing::Values(PlatformRow{nullptr, nullptr, nullptr, "xcb;minimal", true},
                                           PlatformRow{"", "x11", "KDE", "xcb;minimal", true},
                                           PlatformRow{nullptr, "wayland", "KDE", "wayland;xcb;minimal", true},
                                           PlatformRow{nullptr, "wayland", "ubuntu:GNOME", "xcb;minimal", true},
                                           PlatformRow{"offscreen", "wayland", nullptr, "offscreen;minimal", true},
                                           PlatformRow{"wayland;xcb", nullptr, nullptr, "wayland;xcb;minimal", true},
                                           PlatformRow{"minimal", nullptr, nullptr, "minimal", false},
                                           PlatformRow{"xcb;minimal", nullptr, nullptr, "xcb;minimal", false},
                                           PlatformRow{"minimalegl", nullptr, nullptr, "minimalegl;minimal", true}));

}  // namespace
}  // namespace pulsimo
