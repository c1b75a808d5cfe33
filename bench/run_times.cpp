// run_times RUNS COMMAND...: starts each COMMAND (one argument, its words split at blanks,
// found on PATH) in turn, RUNS rounds of one run each, with standard output and error sent
// to /dev/null, and prints per command the median wall time from start to reaped exit,
// in microseconds, and the median number of page faults. Taking the time around
// posix_spawn and wait4 leaves out the shell a script would time with.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double NowMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

template <typename T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

struct Command {
    std::string text;
    std::vector<std::string> words;
    std::vector<double> micros;
    std::vector<long> faults;
};

// One run of command; false when it cannot be started or does not exit with status 0.
bool RunOnce(Command& command, const posix_spawn_file_actions_t& quiet) {
    std::vector<char*> argv;
    for (std::string& word : command.words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const double start = NowMicroseconds();
    if (posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    command.micros.push_back(NowMicroseconds() - start);
    command.faults.push_back(usage.ru_minflt + usage.ru_majflt);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: run_times RUNS COMMAND...\n");
        return 2;
    }
    std::vector<Command> commands;
    for (int i = 2; i < argc; ++i) {
        Command command{argv[i], {}, {}, {}};
        std::istringstream words(argv[i]);
        for (std::string word; words >> word;) command.words.push_back(word);
        if (command.words.empty()) {
            std::fprintf(stderr, "run_times: an empty command\n");
            return 2;
        }
        commands.push_back(std::move(command));
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (int round = 0; round < runs; ++round)
        for (Command& command : commands)
            if (!RunOnce(command, quiet)) {
                std::fprintf(stderr, "run_times: %s failed\n", command.text.c_str());
                return 1;
            }
    for (const Command& command : commands)
        std::printf("%8.0f us %5ld faults  %s\n", Median(command.micros), Median(command.faults), command.text.c_str());
    return 0;
}
