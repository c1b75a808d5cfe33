/*
 * Turns the program's arguments into an Options value. The generic parser in common reads them
 * against the Specs table, and each value found is then checked and converted here. Any fault
 * becomes an OptionError that names the option. Values not given keep the defaults in Options. The
 * default database is worked out last, and only when it is needed. Usage builds its help text from
 * the same Specs table, so the parser and the help always list the same options.
 */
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
        // CheckWhole is the checker used for query parameters, so its BadRequest is turned into an
        // OptionError that names the option and its range; for example "--submit-rate -1" fails
        // because `low` is 0 for that option.
        return CheckWhole(name, value, low, kCountMax);
    } catch (const BadRequest&) {
        throw OptionError("option '--" + name + "': " + Quoted(value) + " is not a whole number from " +
                          std::to_string(low) + " to " + std::to_string(kCountMax));
    }
}

bool IsAddress(const std::string& text) {
    // Sixteen bytes hold the result for either family; inet_pton returns 1 only for a whole
    // literal address, so host names and stray text are refused.
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// "HOST:PORT", "[IPv6]:PORT".
void ParseListen(const std::string& value, Options& options) {
    // Splitting at the last colon lets an IPv6 host keep its own colons: "[::1]:8080" splits into
    // "[::1]" and "8080", and the brackets are then stripped. A colon at position 0, as in
    // ":8080", leaves no host and is refused.
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0) throw OptionError("--listen " + Quoted(value) + " is not HOST:PORT");
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        // Port 0 passes the range check on purpose, because the help text says port 0 picks one;
        // the host is stored only after the port is accepted, so a failed --listen leaves both
        // defaults unchanged.
        options.port = static_cast<int>(CheckWhole("port", value.substr(colon + 1), 0, kPortMax));
    } catch (const BadRequest&) {
        throw OptionError("--listen " + Quoted(value) + ": the port is not a number from 0 to 65535");
    }
    options.host = host;
}

const std::vector<common::OptionSpec>& Specs() {
    using common::Takes;
    // Built once on first use and then shared by ParseOptions and Usage. Every option that takes a
    // value is marked .once except trusted-proxy, whose values are read with Values further down.
    static const std::vector<common::OptionSpec> specs = {
        {.name = "listen",
         .takes = Takes::Value,
         .valueName = "HOST:PORT",
         .help = "address to serve on (default 127.0.0.1:8080; port 0 picks one)",
         .once = true},
        {.name = "database",
         .takes = Takes::Value,
         .valueName = "URL",
         .help = "sqlite:PATH, or postgresql://... (postgresql:// alone takes the\n"
                 "PG* environment); default sqlite:$XDG_DATA_HOME/pulsimo/scores.db\n"
                 "or sqlite:~/.local/share/pulsimo/scores.db", .once = true},
        {.name = "delete",
         .takes = Takes::Value,
         .valueName = "MACHINE_ID",
         .help = "remove every score of the machine with that identity and exit",
         .once = true},
        {.name = "trusted-proxy",
         .takes = Takes::Value,
         .valueName = "ADDR",
         .help = "a proxy in front (repeatable): its X-Forwarded-For names the client"},
        {.name = "submit-rate",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "submissions a client may send in any 60 seconds (default 30; 0: no limit)",
         .once = true},
        {.name = "max-connections",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "open connections at most (default 1024)",
         .once = true},
        {.name = "max-client-connections",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "open connections per client address at most (default 64)",
         .once = true},
        {.name = "help", .letter = 'h', .help = "this text"},
        {.name = "version", .help = "the version"},
    };
    return specs;
}

}  // namespace

std::string DefaultDatabase(const char* xdgDataHome, const char* home) {
    std::string data;
    // XDG_DATA_HOME counts only when it is an absolute path. An empty or relative value falls back
    // to HOME: with HOME=/home/u the result is sqlite:/home/u/.local/share/pulsimo/scores.db.
    if (xdgDataHome && *xdgDataHome == '/')
        data = xdgDataHome;
    else if (home && *home)
        data = std::string(home) + "/.local/share";
    else
        throw OptionError("neither XDG_DATA_HOME nor HOME is set: give --database");
    return "sqlite:" + data + "/pulsimo/scores.db";
}

Options ParseOptions(const std::vector<std::string>& arguments, const char* xdgDataHome, const char* home) {
    const common::GivenOptions given = common::ParseOptions(Specs(), arguments);
    Options options;
    options.help = given.Has("help");
    options.version = given.Has("version");
    if (const auto listen = given.Value("listen")) ParseListen(*listen, options);
    if (const auto database = given.Value("database")) {
        // An empty --database is refused here, before OpenStorage could take it as a URL.
        if (database->empty()) throw OptionError("option '--database' needs a URL");
        options.database = *database;
        options.defaultDatabase = false;
    }
    if (const auto machine = given.Value("delete")) {
        try {
            // CheckMachineId's result is what is stored, so the later MachineKey hash is computed
            // on the checked form of the identity.
            options.deleteMachine = CheckMachineId(*machine);
        } catch (const BadRequest& error) {
            throw OptionError(std::string("--delete: ") + error.what());
        }
    }
    for (const auto& proxy : given.Values("trusted-proxy")) {
        if (!IsAddress(*proxy)) throw OptionError("--trusted-proxy " + Quoted(*proxy) + " is not an IP address");
        options.trustedProxies.push_back(*proxy);
    }
    // The submit rate may be 0, which the help text calls no limit; the two connection limits
    // start at 1, so the server is never set to take no connections.
    if (const auto rate = given.Value("submit-rate")) options.submitsPerMinute = Count("submit-rate", *rate, 0);
    if (const auto most = given.Value("max-connections")) options.connectionsMax = Count("max-connections", *most, 1);
    if (const auto most = given.Value("max-client-connections"))
        options.clientConnectionsMax = Count("max-client-connections", *most, 1);
    // The default is skipped for --help and --version, so those two still work when neither
    // XDG_DATA_HOME nor HOME is set.
    if (options.defaultDatabase && !options.help && !options.version)
        options.database = DefaultDatabase(xdgDataHome, home);
    return options;
}

std::string Usage() {
    return "Usage: pulsimo-scores [--listen HOST:PORT] [--database URL] [--delete MACHINE_ID] [--trusted-proxy ADDR]\n"
           "                      [--submit-rate N] [--max-connections N] [--max-client-connections N]\n"
           "The score site of Pulsimo: takes the program's score submissions and lists them.\n"
           "\n" +
           common::OptionsHelp(Specs()) +
           "\n"
           "Pages: /, /pulsimo/addscore.php, /pulsimo/cpulist.php, /pulsimo/models.php, /pulsimo/model.php,\n"
           "/pulsimo/compare.php, /pulsimo/result.php, /pulsimo/api/{scores,totals,models,model},\n"
           "/meter/hitcount.php, /healthz. One access-log line per request goes to standard error.\n";
}

}  // namespace scores
