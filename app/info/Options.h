// The command line of pulsimo-info.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/CommandLine.h"

namespace info {

enum class OutputKind {
    Text,      // the readable report
    Json,      // the JSON report
    Raw,       // the CPUID dump of the processors
    RawCpuid,  // the same in the cpuid tool's raw format
    Svg,       // the picture of the machine
};

struct Options {
    OutputKind output = OutputKind::Text;
    std::optional<std::string> dump;    // a dump file to replay; "-" is standard input
    std::optional<uint32_t> processor;  // report this processor only (0 to kProcessorMax)
    bool all = false;                   // every processor's report in full, in the text form
    bool speed = false;                 // measure each processor's clock
    bool help = false;
    bool version = false;

    // --watch: a sample of the machine as it runs every watchMs milliseconds, watchCount
    // times or until interrupted.
    std::optional<uint32_t> watchMs;
    std::optional<uint64_t> watchCount;
};

// The shortest and longest --watch intervals, in milliseconds.
constexpr uint32_t kWatchMinMs = 100;
constexpr uint32_t kWatchMaxMs = 3'600'000;

// The highest processor number --processor takes: Linux numbers at most 8192 processors.
constexpr uint32_t kProcessorMax = 8191;

// A command line that cannot be followed. what() is one line without the program name.
using OptionError = common::UsageError;

// The arguments after the program name. Throws OptionError.
Options ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

}  // namespace info
