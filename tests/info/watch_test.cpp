// pulsimo-info --watch: its options, its table and JSON lines over a scripted machine, and
// the program itself on this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "app/info/Options.h"
#include "app/info/Watch.h"
#include "kvCpu40/platform/SimulatedMachine.h"
#include "tests/info/Harness.h"
#include "tests/info/JsonValue.h"

namespace info {
namespace {

using test::ParseJson;

constexpr uint64_t kMHz = 1'000'000;

// An interval in seconds may carry up to three decimals and becomes milliseconds: 0.5 gives 500
// and .25 gives 250. The upper bound of 3600 is inclusive, giving 3600000. --count may come before
// --watch.
TEST(WatchTest, Options) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<uint32_t> ms;
        std::optional<uint64_t> count;
    };
    const Case cases[] = {
        {{"--watch"},                       1000,    {}},
        {{"--watch=2"},                     2000,    {}},
        {{"--watch=0.5", "--count", "3"},   500,     3 },
        {{"--watch=.25", "--json"},         250,     {}},
        {{"--watch=3600", "--processor=1"}, 3600000, {}},
        {{"--count=1", "--watch"},          1000,    1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        EXPECT_EQ(options.watchMs, c.ms);
        EXPECT_EQ(options.watchCount, c.count);
    }
    // Without --watch the interval stays empty, and the other options do not start a watch.
    EXPECT_FALSE(ParseOptions({"--json"}).watchMs);

    // 0.05 and 3600.001 parse but lie outside 0.1 to 3600, while 1.2345 (four decimals), a
    // trailing dot, a sign or a unit is not a number at all. The interval is taken only after "=",
    // so a separate "2" is a stray argument. The count must be a whole number of at least 1 and
    // needs --watch. --watch may be given once and excludes raw, dump, speed and all.
    const std::pair<std::vector<std::string>, std::string> faults[] = {
        {{"--watch", "2"},           "unexpected argument '2'"                                           },
        {{"--watch=0"},              "watch interval '0' is out of range (0.1 to 3600 seconds)"          },
        {{"--watch=0.05"},           "watch interval '0.05' is out of range (0.1 to 3600 seconds)"       },
        {{"--watch=3600.001"},       "watch interval '3600.001' is out of range (0.1 to 3600 seconds)"   },
        {{"--watch=99999999999"},    "watch interval '99999999999' is out of range (0.1 to 3600 seconds)"},
        {{"--watch=1.2345"},         "watch interval '1.2345' is not a number of seconds"                },
        {{"--watch=1."},             "watch interval '1.' is not a number of seconds"                    },
        {{"--watch=-1"},             "watch interval '-1' is not a number of seconds"                    },
        {{"--watch="},               "watch interval '' is not a number of seconds"                      },
        {{"--watch=1s"},             "watch interval '1s' is not a number of seconds"                    },
        {{"--count=2"},              "option '--count' needs '--watch'"                                  },
        {{"--watch", "--count=0"},   "count '0' is not a whole number of intervals from 1"               },
        {{"--watch", "--count=-1"},  "count '-1' is not a whole number of intervals from 1"              },
        {{"--watch", "--count=1e3"}, "count '1e3' is not a whole number of intervals from 1"             },
        {{"--watch", "--watch=2"},   "option '--watch' is given more than once"                          },
        {{"--watch", "--raw"},       "options '--watch' and '--raw' cannot be combined"                  },
        {{"--watch", "--dump", "a"}, "options '--watch' and '--dump' cannot be combined"                 },
        {{"--watch", "--speed"},     "options '--watch' and '--speed' cannot be combined"                },
        {{"--watch", "--all"},       "options '--watch' and '--all' cannot be combined"                  },
    };
    // Every case must throw OptionError with exactly this text. Returning normally is itself a
    // failure.
    for (const auto& [arguments, message] : faults) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        try {
            ParseOptions(arguments);
            ADD_FAILURE() << "accepted";
        } catch (const OptionError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// Two processors whose clocks the kernel counts from APERF and MPERF, busy 50 % and 10 %
// each second, with a k10temp sensor and a package whose energy cannot be read.
std::shared_ptr<kv::SimulatedMachine> KernelClockedMachine() {
    // Two processors with empty leaf tables: only the kernel files below give them clocks, load
    // and sensors.
    auto machine = std::make_shared<kv::SimulatedMachine>(std::vector<kv::LeafTable>(2));
    // The wall clock is in milliseconds. The JSON times are this value plus one and two intervals.
    machine->SetWallClock(1'797'163'200'000);  // 2026-12-13 12:00:00 UTC
    // Refusing the hardware counters makes the watch fall back to the kernel. The refusal text
    // comes back as the table's "Not used:" line.
    machine->RefuseProcessorCounters("perf_event_open of the cycles of processor 0: Permission denied");
    // The aperfmperf flag is what the table's "counted from its APERF and MPERF registers" line
    // reports.
    machine->SetKernelFile("/proc/cpuinfo", "processor\t: 0\nflags\t\t: fpu aperfmperf\n");
    // Queued values are returned one per read. The first, 3300000 kHz, is read before any
    // interval, so the samples show 3469 and 3501 MHz (scaling_cur_freq counts kHz).
    machine->QueueKernelFile("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq",
                             {"3300000", "3469000", "3501000"});
    // A set file gives the same value on every read: 2106000 kHz is 2106 MHz each time.
    machine->SetKernelFile("/sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "2106000");
    std::vector<std::string> stats;
    // Each snapshot is a second later. cpu0 gains 50 user and 50 idle ticks, so it is 50 / (50 +
    // 50) = 50 % busy. cpu1 gains 10 user and 90 idle, giving 10 %.
    for (uint64_t second = 0; second < 4; ++second)
        stats.push_back("cpu  0 0 0 0\ncpu0 " + std::to_string(50 * second) + " 0 0 " + std::to_string(50 * second) +
                        " 0 0 0 0 0 0\ncpu1 " + std::to_string(10 * second) + " 0 0 " + std::to_string(90 * second) +
                        " 0 0 0 0 0 0\n");
    machine->QueueKernelFile("/proc/stat", stats);
    machine->SetKernelFile("/sys/class/hwmon/hwmon2/name", "k10temp");
    // hwmon temperatures are in millidegrees: 45500 is 45.5 °C.
    machine->SetKernelFile("/sys/class/hwmon/hwmon2/temp1_input", "45500");
    machine->SetKernelFile("/sys/class/hwmon/hwmon2/temp1_label", "Tctl");
    // The package has a name but no energy file, so packageWatts comes out null.
    machine->SetKernelFile("/sys/class/powercap/intel-rapl:0/name", "package-0");
    return machine;
}

TEST(WatchTest, JsonLinesOfEachInterval) {
    auto machine = KernelClockedMachine();
    kv::ScopedPlatform scoped(machine);
    // --count=2 must give exactly two lines, each one whole JSON object.
    const Outcome outcome = info::Run({"--watch", "--count=2", "--json"});
    ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
    std::istringstream lines(outcome.out);
    std::vector<std::string> samples;
    for (std::string line; std::getline(lines, line);) samples.push_back(line);
    ASSERT_EQ(samples.size(), 2u) << outcome.out;
    EXPECT_EQ(samples[0],
              "{\"time\": \"2026-12-13T12:00:01.000Z\", \"processors\": ["
              "{\"cpu\": 0, \"effectiveMHz\": 3469, \"busyPercent\": 50.0, \"method\": \"kernel\"}, "
              "{\"cpu\": 1, \"effectiveMHz\": 2106, \"busyPercent\": 10.0, \"method\": \"kernel\"}], "
              "\"temperatures\": [{\"sensor\": \"k10temp\", \"label\": \"Tctl\", \"celsius\": 45.5}], "
              "\"packageWatts\": null}");
    const test::JsonValue second = ParseJson(samples[1]);
    EXPECT_EQ(second["time"].string, "2026-12-13T12:00:02.000Z");
    EXPECT_EQ(second["processors"][0]["effectiveMHz"].number, "3501");
    // The keys must come in this fixed order.
    EXPECT_EQ(second.Keys(), (std::vector<std::string>{"time", "processors", "temperatures", "packageWatts"}));
}

TEST(WatchTest, TableSaysWhereTheClocksComeFrom) {
    auto machine = KernelClockedMachine();
    kv::ScopedPlatform scoped(machine);
    // With TZ set to UTC, the local time in the header matches the simulated clock's 12:00:00.
    setenv("TZ", "UTC", 1);
    tzset();
    const Outcome outcome = info::Run({"--watch=0.5", "--count=1"});
    ASSERT_EQ(outcome.status, kExitOk) << outcome.error;
    // Both processors fit side by side in one row of the default width.
    EXPECT_EQ(outcome.out,
              "Clocks: the kernel's figure of each processor, counted from its APERF and MPERF registers\n"
              "Not used: perf_event_open of the cycles of processor 0: Permission denied\n"
              "\n"
              "12:00:00  over 0.50 s\n"
              "k10temp Tctl 45.5 \u00b0C\n"
              " CPU   MHz Busy Method    CPU   MHz Busy Method\n"
              "   0  3469  50% kernel      1  2106  10% kernel\n");
}

// Seven processors numbered up to 600 with five-digit clocks, and twelve sensors, are laid out at
// widths from 20 to 200.
TEST(WatchTest, TableFitsItsWidth) {
    kv::LiveSample sample;
    for (uint32_t cpu = 0; cpu < 7; ++cpu) {
        kv::LiveProcessor& p = sample.processors.emplace_back();
        p.cpu = cpu * 100;
        p.effectiveMHz = 12345;
        p.busyPercent = 100;
        p.method = kv::LiveMethod::Kernel;
    }
    for (int core = 0; core < 12; ++core)
        sample.temperatures.push_back({"coretemp", "Core " + std::to_string(core), 51});
    for (const size_t width : {20u, 47u, 72u, 80u, 200u}) {
        SCOPED_TRACE(width);
        const std::string table = FormatWatchTable(sample, width);
        std::istringstream lines(table);
        size_t cells = 0;
        for (std::string line; std::getline(lines, line);) {
            size_t columns = 0;
            // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so the
            // two-byte degree sign counts as one column.
            for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            // A processor's cell and a temperature are never cut.
            EXPECT_LE(columns, std::max<size_t>(width, 26)) << line;
            EXPECT_NE(line.back(), ' ') << line;
            for (size_t at = line.find("kernel"); at != std::string::npos; at = line.find("kernel", at + 1)) ++cells;
        }
        // Counting "kernel" proves each of the seven processors appears exactly once, whatever the
        // width.
        EXPECT_EQ(cells, 7u) << table;
    }
}

TEST(WatchTest, StopsWhenAskedAndReportsAWriteError) {
    auto machine = KernelClockedMachine();
    kv::ScopedPlatform scoped(machine);
    int samples = 0;
    WatchOutput output;
    // The write hook returns an error text, with empty meaning success. The stopped hook is polled
    // to end a watch that has no --count.
    output.write = [&](const std::string& text) {
        samples += text.starts_with("{") ? 1 : 0;
        return std::string();
    };
    // The watch has no count, so it runs until three JSON samples have been written. It still ends
    // with status ok.
    output.stopped = [&] { return samples == 3; };
    Outcome outcome = info::Run({"--watch", "--json"}, {}, 80, &output);
    EXPECT_EQ(outcome.status, kExitOk);
    EXPECT_EQ(samples, 3);

    int writes = 0;
    output.write = [&](const std::string&) {
        ++writes;
        // Every write fails. The run must stop at the first failure despite --count=5, report
        // kExitWrite with the text, and write only once.
        return std::string("No space left on device");
    };
    output.stopped = {};
    outcome = info::Run({"--watch", "--count=5"}, {}, 80, &output);
    EXPECT_EQ(outcome.status, kExitWrite);
    EXPECT_EQ(outcome.error, "pulsimo-info: cannot write standard output: No space left on device\n");
    EXPECT_EQ(writes, 1);
}

TEST(WatchTest, ProgramWatchesThisMachine) {
    const test::Process json = test::RunInfo({"--watch=0.1", "--count=2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream lines(json.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const test::JsonValue sample = ParseJson(line);
        EXPECT_FALSE(sample["processors"].items.empty());
        EXPECT_EQ(sample["processors"][0].Keys(),
                  (std::vector<std::string>{"cpu", "effectiveMHz", "busyPercent", "method"}));
    }
    EXPECT_EQ(count, 2);

    const test::Process full =
        test::RunProgram({"sh", "-c", "\"$0\" --watch=0.1 --count=1 > /dev/full", PULSIMO_INFO_BINARY});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "pulsimo-info: cannot write standard output: No space left on device\n");

    // An unknown processor is rejected before watching, with status 2.
    const test::Process missing = test::RunInfo({"--watch", "--processor=8000"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("there is no processor 8000"), std::string::npos) << missing.err;
}

// Ctrl-C ends the watch after the sample it is writing: whole lines, and status 0.
TEST(WatchTest, AnInterruptEndsTheWatchAfterWholeSamples) {
    // The watch runs in the background and gets SIGINT after 1.5 s. wait returns its exit status.
    // The output must end with a complete line, and every line must parse.
    const test::Process watched = test::RunProgram(
        {"sh", "-c", "\"$0\" --watch=0.1 --json & sleep 1.5; kill -INT $!; wait $!", PULSIMO_INFO_BINARY});
    EXPECT_EQ(watched.status, 0) << watched.err;
    ASSERT_TRUE(watched.out.ends_with("}\n")) << watched.out;
    std::istringstream lines(watched.out);
    for (std::string line; std::getline(lines, line);) EXPECT_FALSE(ParseJson(line)["processors"].items.empty());
}

}  // namespace
}  // namespace info
