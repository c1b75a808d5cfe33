/*
 * Starts outside programs without waiting for them. SpawnDetached points a null-terminated
 * argument list into the given strings and runs the first one through PATH; ShellOpen hands
 * "xdg-open" and the address to a spawner.
 */
#include "app/ShellOpen.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace pulsimo {

void SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return;
    // A detached thread waits on the child so it does not linger as a zombie, retrying when
    // interrupted.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void ShellOpen(const std::string& address, const Spawner& spawn) { spawn({"xdg-open", address}); }

}  // namespace pulsimo
