#include "app/CommandLine.h"

#include <optional>

#include "app/Addresses.h"
#include "kvCpu40/Strings.h"

namespace pulsimo {

namespace {

std::string CheckedSite(const std::string& url, const char* from) {
    const SiteAddress site = ParseSiteAddress(url);
    if (!site.error.empty())
        throw CommandLineError("bad site address '" + kv::OneLine(url) + "' (" + from + "): " + site.error);
    return site.base;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, const char* environmentSite) {
    CommandLine line;
    std::optional<std::string> site;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> value;
        if (const size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool takesValue = name == "--site";
        if (!takesValue && value) throw CommandLineError("option '" + kv::OneLine(name) + "' takes no value");
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) throw CommandLineError("option '" + name + "' needs a value");
            value = arguments[++i];
        }

        if (name == "--help" || name == "-h") {
            line.help = true;
        } else if (name == "--version") {
            line.version = true;
        } else if (name == "--terminal") {
            line.terminal = true;
        } else if (name == "--site") {
            if (site) throw CommandLineError("option '--site' is given more than once");
            site = *value;
        } else if (!argument.empty() && argument[0] == '-') {
            throw CommandLineError("unknown option '" + kv::OneLine(name) + "'");
        } else {
            throw CommandLineError("unexpected argument '" + kv::OneLine(argument) + "'");
        }
    }
    if (site)
        line.site = CheckedSite(*site, "--site");
    else if (environmentSite && *environmentSite)
        line.site = CheckedSite(environmentSite, "PULSIMO_SITE");
    else
        line.site = ScoreServer();
    return line;
}

std::string UsageText() {
    return "Usage: pulsimo [OPTION]...\n"
           "Measure how fast the processor really runs and compare the score with other people's.\n"
           "\n"
           "      --terminal   run the test in the terminal, not in a window\n"
           "      --site URL   the score site that every link and the score submission open:\n"
           "                   http:// or https://, a host, optionally :PORT and a path\n"
           "                   (default " +
           ScoreServer() +
           "; PULSIMO_SITE in the\n"
           "                   environment names one too, --site wins)\n"
           "  -h, --help       show this help and exit\n"
           "      --version    show the version and exit\n"
           "\n"
           "Without a display (DISPLAY and WAYLAND_DISPLAY unset, or a display that cannot be\n"
           "opened) the test runs in the terminal.\n"
           "\n"
           "Exit status: 0 when the program ends, 2 for a wrong command line or site address.\n";
}

std::string VersionText() { return std::string("pulsimo ") + kProgramVersion + "\n"; }

}  // namespace pulsimo
