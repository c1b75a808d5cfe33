#include "server/Options.h"

#include <arpa/inet.h>

#include "server/Query.h"
#include "server/Validation.h"

namespace scores {

namespace {

constexpr int kPortMax = 65535;
constexpr int64_t kCountMax = 1000000;

// A whole number from `low` to kCountMax for option `name`.
int64_t Count(const std::string& name, const std::string& value, int64_t low) {
    try {
        return CheckWhole(name, value, low, kCountMax);
    } catch (const BadRequest&) {
        throw OptionError("option " + Quoted(name) + ": " + Quoted(value) + " is not a whole number from " +
                          std::to_string(low) + " to " + std::to_string(kCountMax));
    }
}

bool IsAddress(const std::string& text) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// "HOST:PORT", "[IPv6]:PORT".
void ParseListen(const std::string& value, Options& options) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) throw OptionError("--listen " + Quoted(value) + " is not HOST:PORT");
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        options.port = static_cast<int>(CheckWhole("port", value.substr(colon + 1), 0, kPortMax));
    } catch (const BadRequest&) {
        throw OptionError("--listen " + Quoted(value) + ": the port is not a number from 0 to 65535");
    }
    options.host = host;
}

}  // namespace

std::string DefaultDatabase(const char* xdgDataHome, const char* home) {
    std::string data;
    if (xdgDataHome && *xdgDataHome == '/')
        data = xdgDataHome;
    else if (home && *home)
        data = std::string(home) + "/.local/share";
    else
        throw OptionError("neither XDG_DATA_HOME nor HOME is set: give --database");
    return "sqlite:" + data + "/pulsimo/scores.db";
}

Options ParseOptions(const std::vector<std::string>& arguments, const char* xdgDataHome, const char* home) {
    Options options;
    bool listenGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const bool takesValue = name == "--listen" || name == "--database" || name == "--delete" ||
                                name == "--trusted-proxy" || name == "--submit-rate" || name == "--max-connections" ||
                                name == "--max-client-connections";
        if (!takesValue && value) throw OptionError("option " + Quoted(name) + " takes no value");
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) throw OptionError("option " + Quoted(name) + " needs a value");
            value = arguments[++i];
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--listen") {
            if (listenGiven) throw OptionError("option '--listen' is given more than once");
            listenGiven = true;
            ParseListen(*value, options);
        } else if (name == "--database") {
            if (!options.defaultDatabase) throw OptionError("option '--database' is given more than once");
            if (value->empty()) throw OptionError("option '--database' needs a URL");
            options.database = *value;
            options.defaultDatabase = false;
        } else if (name == "--delete") {
            if (options.deleteMachine) throw OptionError("option '--delete' is given more than once");
            try {
                options.deleteMachine = CheckMachineId(*value);
            } catch (const BadRequest& error) {
                throw OptionError(std::string("--delete: ") + error.what());
            }
        } else if (name == "--trusted-proxy") {
            if (!IsAddress(*value)) throw OptionError("--trusted-proxy " + Quoted(*value) + " is not an IP address");
            options.trustedProxies.push_back(*value);
        } else if (name == "--submit-rate") {
            options.submitsPerMinute = Count(name, *value, 0);
        } else if (name == "--max-connections") {
            options.connectionsMax = Count(name, *value, 1);
        } else if (name == "--max-client-connections") {
            options.clientConnectionsMax = Count(name, *value, 1);
        } else if (!name.empty() && name[0] == '-') {
            throw OptionError("unknown option " + Quoted(name));
        } else {
            throw OptionError("unexpected argument " + Quoted(name));
        }
    }
    if (options.defaultDatabase && !options.help && !options.version)
        options.database = DefaultDatabase(xdgDataHome, home);
    return options;
}

std::string Usage() {
    return "Usage: pulsimo-scores [--listen HOST:PORT] [--database URL] [--delete MACHINE_ID] [--trusted-proxy ADDR]\n"
           "                      [--submit-rate N] [--max-connections N] [--max-client-connections N]\n"
           "The score site of Pulsimo: takes the program's score submissions and lists them.\n"
           "\n"
           "  --listen HOST:PORT    address to serve on (default 127.0.0.1:8080; port 0 picks one)\n"
           "  --database URL        sqlite:PATH, or postgresql://... (postgresql:// alone takes the\n"
           "                        PG* environment); default sqlite:$XDG_DATA_HOME/pulsimo/scores.db\n"
           "                        or sqlite:~/.local/share/pulsimo/scores.db\n"
           "  --delete MACHINE_ID   remove every score of that machine and exit\n"
           "  --trusted-proxy ADDR  a proxy in front (repeatable): its X-Forwarded-For names the client\n"
           "  --submit-rate N       submissions a client may send per minute (default 30; 0: no limit)\n"
           "  --max-connections N   open connections at most (default 1024)\n"
           "  --max-client-connections N\n"
           "                        open connections per client address at most (default 64)\n"
           "  --help                this text\n"
           "  --version             the version\n"
           "\n"
           "Pages: /, /pulsimo/addscore.php, /pulsimo/cpulist.php, /pulsimo/models.php, /pulsimo/model.php,\n"
           "/pulsimo/compare.php, /pulsimo/result.php, /pulsimo/api/{scores,totals,models,model},\n"
           "/meter/hitcount.php, /healthz. One access-log line per request goes to standard error.\n";
}

}  // namespace scores
