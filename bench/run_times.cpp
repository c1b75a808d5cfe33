// run_times RUNS COMMAND...: starts each COMMAND (one argument, its words split at blanks,
// found on PATH) RUNS times, with standard output and error sent to /dev/null, and prints
// per command the median wall time from start to reaped exit, in microseconds, and the
// median number of page faults. Taking the time around posix_spawn and wait4 leaves out the
// shell a script would time with.
//
// The runs go in rounds of one run of each command, in an order shuffled anew for each round,
// with a pause of RUN_TIMES_GAP_US microseconds (default 5000) before each run. A run depends
// on the one before it: on a virtual machine, a processor that another program has just
// left idle wakes far faster than one idle for milliseconds, and a program that moves to
// another processor (or makes the kernel ask one) pays for that wake. A fixed order would
// hand that cost to whichever command follows a given other; the pause makes every run
// start as a program started by hand does, on an idle machine.
//
// Processors of a virtual machine need not be equally fast: here one ran every program
// nearly twice as slowly as the other. A program reading one processor runs where it is
// started; one reading each processor runs on all of them. So each round starts its
// commands on one processor, the next round on the next one the caller may use (the
// commands inherit that binding; a program may widen it), and the medians are printed for
// every run and for the runs started on each processor.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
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
    std::vector<int> processors;  // where each run started
};

// The processors the caller may run on.
std::vector<int> AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
    for (int p = 0; p < CPU_SETSIZE; ++p)
        if (CPU_ISSET(p, &set)) processors.push_back(p);
    return processors;
}

bool StartOn(int processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The medians of the runs that started on processor (every run when it is -1).
void PrintMedians(const Command& command, int processor) {
    std::vector<double> micros;
    std::vector<long> faults;
    for (size_t i = 0; i < command.micros.size(); ++i)
        if (processor < 0 || command.processors[i] == processor) {
            micros.push_back(command.micros[i]);
            faults.push_back(command.faults[i]);
        }
    if (micros.empty()) return;
    std::printf("%8.0f us %5ld faults  %s", Median(micros), Median(faults), command.text.c_str());
    if (processor >= 0) std::printf("  (started on processor %d)", processor);
    std::printf("\n");
}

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
        Command command{argv[i], {}, {}, {}, {}};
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
    const char* gapText = std::getenv("RUN_TIMES_GAP_US");
    const auto gap = static_cast<useconds_t>(gapText ? std::atoi(gapText) : 5000);
    std::vector<size_t> order(commands.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::mt19937 shuffle(12345);  // the same orders in every session
    const std::vector<int> processors = AllowedProcessors();
    for (int round = 0; round < runs; ++round) {
        const int processor = processors.empty() ? -1 : processors[static_cast<size_t>(round) % processors.size()];
        if (processor >= 0 && !StartOn(processor)) {
            std::fprintf(stderr, "run_times: cannot run on processor %d\n", processor);
            return 1;
        }
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const size_t c : order) {
            if (gap > 0) usleep(gap);
            if (!RunOnce(commands[c], quiet)) {
                std::fprintf(stderr, "run_times: %s failed\n", commands[c].text.c_str());
                return 1;
            }
            commands[c].processors.push_back(processor);
        }
    }
    for (const Command& command : commands) PrintMedians(command, -1);
    if (processors.size() > 1)
        for (const int processor : processors)
            for (const Command& command : commands) PrintMedians(command, processor);
    return 0;
}
