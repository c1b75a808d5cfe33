// pulsimo-scores: the score site.
#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <thread>

#include "server/HttpServer.h"
#include "server/Identity.h"
#include "server/Options.h"
#include "server/Site.h"
#include "server/Storage.h"

#ifndef PULSIMO_VERSION
#define PULSIMO_VERSION "unknown"
#endif

namespace {

// What the log may show of a database URL: a PostgreSQL URI may carry a password.
std::string Shown(const std::string& url) {
    const auto scheme = url.find("://");
    return scheme == std::string::npos ? url : url.substr(0, scheme + 3) + "...";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace scores;
    try {
        // argv + 1 leaves out the program name; getenv gives null for an unset variable, and
        // ParseOptions takes null as "unset".
        const Options options =
            ParseOptions({argv + 1, argv + argc}, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (options.help) {
            std::cout << Usage();
            return 0;
        }
        if (options.version) {
            std::cout << "pulsimo-scores " << PULSIMO_VERSION << "\n";
            return 0;
        }
        if (options.defaultDatabase)
            std::filesystem::create_directories(std::filesystem::path(options.database.substr(7)).parent_path());
        const auto storage = OpenStorage(options.database);
        if (options.deleteMachine) {
            if (options.deleteMachine->empty()) throw OptionError("--delete needs a machine identity");
            // Storage keeps only MachineKey hashes made with its own secret, so the given identity
            // is hashed the same way before the lookup.
            const int64_t removed = storage->DeleteMachine(MachineKey(storage->Secret(), *options.deleteMachine));
            std::cout << "removed " << removed << " submission" << (removed == 1 ? "" : "s") << " of that machine\n";
            return 0;
        }

        // SIGINT and SIGTERM stop the server on a thread of their own, after the answers under way.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // The mask is set before any other thread starts; threads created later inherit it, so
        // SIGINT and SIGTERM stay pending until the stopper's sigwait takes them.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        Site site(*storage, [] { return static_cast<int64_t>(std::time(nullptr)); }, {options.submitsPerMinute});
        HttpLimits limits;
        limits.connectionsMax = static_cast<size_t>(options.connectionsMax);
        // Connections that would run the process out of descriptors are not taken.
        const size_t descriptors = RaiseDescriptorLimit();
        // When the descriptor limit fits fewer connections than were asked for, the smaller figure
        // wins, and a line says why.
        if (const size_t fit = ConnectionsWithin(descriptors); limits.connectionsMax > fit) {
            limits.connectionsMax = fit;
            std::cerr << "pulsimo-scores: at most " << fit << " connections: the limit of open files is " << descriptors
                      << std::endl;
        }
        limits.clientConnectionsMax = static_cast<size_t>(options.clientConnectionsMax);
        HttpServer server(site, &std::cerr, limits, options.trustedProxies);
        const int port = server.Bind(options.host, options.port);
        const std::string shownHost =
            options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
        std::cerr << "pulsimo-scores: serving http://" << shownHost << ":" << port << "/ with "
                  << Shown(options.database) << std::endl;
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.Stop();
        });
        const bool served = server.Run();
        // When Run returns without a signal, the stopper is still blocked in sigwait; sending
        // SIGTERM to that thread alone wakes it, so join can return.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        // Exit codes: 0 when serving ended well, 1 on a serving or runtime failure, and 2 for a
        // command line that cannot be followed.
        return served ? 0 : 1;
    } catch (const OptionError& error) {
        std::cerr << "pulsimo-scores: " << error.what() << " (see --help)\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "pulsimo-scores: " << error.what() << "\n";
        return 1;
    }
}
