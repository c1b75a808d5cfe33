// The command line of pulsimo and the site it opens: --site, else PULSIMO_SITE, else the
// address the program was built with.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pulsimo {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool terminal = false;  // the test in the terminal even when there is a display
    std::string site;       // the checked base address, without a closing slash
};

// A command line (or site address) that cannot be followed. what() is one line without
// the program name.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name; environmentSite is PULSIMO_SITE (nullptr or empty
// when unset). Throws CommandLineError.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const char* environmentSite);

std::string UsageText();
std::string VersionText();

}  // namespace pulsimo
