// The command line of pulsimo and the site it opens: --site, else PULSIMO_SITE, else the
// address the program was built with.
#pragma once

#include <QStringList>
#include <stdexcept>
#include <string>

namespace pulsimo {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool terminal = false;  // the test in the terminal even when there is a display
    std::string site;       // the checked base address, without a closing slash
};

// A command line (or site address) that cannot be followed. what() is one line without
// the program name; the program writes "pulsimo: what() (see --help)" and ends with status 2.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program name, read by QCommandLineParser without an application
// object (so also where no display opens); environmentSite is PULSIMO_SITE (nullptr or
// empty when unset). Throws CommandLineError.
CommandLine ParseCommandLine(const QStringList& arguments, const char* environmentSite);

std::string UsageText();
std::string VersionText();

}  // namespace pulsimo
