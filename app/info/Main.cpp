// pulsimo-info: the processor report of this machine or of a recorded CPUID dump.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "common/TerminalWidth.h"

namespace {

// Writes all of text to a descriptor; false on a write error.
bool WriteAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// The indicator overwrites itself on one line of the terminal and is erased at the end.
void ShowProgress(const std::string& text) { WriteAll(STDERR_FILENO, "\r\033[K" + text); }

volatile std::sig_atomic_t interrupted = 0;

void Interrupt(int) { interrupted = 1; }

// --watch ends on Ctrl-C (or a termination request) after the sample it is writing.
void StopOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = Interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    info::Outcome outcome;
    try {
        info::WatchOutput watch;
        watch.write = [](const std::string& text) {
            return WriteAll(STDOUT_FILENO, text) ? std::string() : std::string(std::strerror(errno));
        };
        watch.stopped = [] { return interrupted != 0; };
        watch.terminal = ::isatty(STDOUT_FILENO) == 1;
        watch.starting = StopOnInterrupt;
        outcome = info::Run(arguments, terminal ? ShowProgress : nullptr, common::StandardOutputWidth(), &watch);
    } catch (const std::exception& error) {
        WriteAll(STDERR_FILENO, std::string("pulsimo-info: ") + error.what() + "\n");
        return 1;
    }
    if (!outcome.error.empty()) WriteAll(STDERR_FILENO, outcome.error);
    if (!WriteAll(STDOUT_FILENO, outcome.out)) {
        const std::string message =
            std::string("pulsimo-info: cannot write standard output: ") + std::strerror(errno) + "\n";
        WriteAll(STDERR_FILENO, message);
        return 1;
    }
    return outcome.status;
}
