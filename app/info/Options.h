// The command line of pulsimo-info.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace info {

enum class OutputKind {
    Text,      // the readable report
    Json,      // the JSON report
    Raw,       // the CPUID dump of the processors
    RawCpuid,  // the same in the cpuid tool's raw format
};

// The highest processor number Linux gives (it allows 8192 processors).
inline constexpr uint32_t kMaxProcessorNumber = 8191;

struct Options {
    OutputKind output = OutputKind::Text;
    std::optional<std::string> dump;    // a dump file to replay; "-" is standard input
    std::optional<uint32_t> processor;  // report this processor only
    bool speed = false;                 // measure each processor's clock
    bool help = false;
    bool version = false;
};

// A command line that cannot be followed. what() is one line without the program name.
class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws OptionError.
Options ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

}  // namespace info
