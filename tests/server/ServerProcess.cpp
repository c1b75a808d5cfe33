/*
 * Starts the pulsimo-scores binary as a child process with posix_spawn and waits for its end.
 * ServerProcess sends the child's standard error to a fresh temporary log, then polls that log
 * until the "serving" line gives the port. It stops the child with SIGTERM or SIGKILL. pid_ set to
 * -1 marks the child as ended, so Stop, Kill and the destructor never signal or wait twice.
 * RunScores spawns the same binary with both streams in one file, waits for its exit and returns
 * the status and the output.
 */
#include "tests/server/ServerProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace scores::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FreshLogPath() {
    // The process id keeps test processes apart, and the atomic counter keeps calls within one
    // process apart, threads included.
    static std::atomic<int> serial{0};
    return (std::filesystem::temp_directory_path() /
            ("pulsimo-scores-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".log"))
        .string();
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& outputPath, bool bothStreams) {
    std::vector<char*> argv;
    std::string binary = PULSIMO_SCORES_BINARY;
    argv.push_back(binary.data());
    // posix_spawn wants mutable char pointers, so the copies give them, and they live until the
    // spawn returns.
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to the log, truncated and readable only by its owner. Standard output
    // either joins it through dup2 or goes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (bothStreams)
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + binary);
    return pid;
}

// waitpid is retried while a signal interrupts it.
int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An end by signal maps to 128 plus the signal number, so SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ServerProcess::ServerProcess(const std::string& database, int port) : logPath_(FreshLogPath()) {
    // The tests send from one address far more than a visitor would.
    pid_ = Spawn({"--listen", "127.0.0.1:" + std::to_string(port), "--database", database, "--submit-rate", "0"},
                 logPath_, false);
    // The log line gives the port the server bound, which is the only way to learn it when port 0
    // let the kernel choose.
    const std::regex serving(R"(serving http://127\.0\.0\.1:(\d+)/)");
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch found;
        const std::string log = Log();
        if (std::regex_search(log, found, serving)) {
            port_ = std::stoi(found[1]);
            return;
        }
        int status = 0;
        // WNOHANG reaps a child that ended at start, so its log is reported at once instead of
        // after the 15-second wait.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("pulsimo-scores ended at start: " + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child is killed before throwing, because a constructor that throws runs no destructor.
    Kill();
    throw std::runtime_error("pulsimo-scores did not start: " + Log());
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) Stop();
    // The log is removed only after the child has ended.
    std::filesystem::remove(logPath_);
}

std::string ServerProcess::Log() const { return ReadFile(logPath_); }

void ServerProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait(pid_);
    pid_ = -1;
}

int ServerProcess::Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const int status = Wait(pid_);
    pid_ = -1;
    return status;
}

int RunScores(const std::vector<std::string>& arguments, std::string& output) {
    const std::string path = FreshLogPath();
    const pid_t pid = Spawn(arguments, path, true);
    // A command that should end but serves instead is stopped after a while.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // Once past the deadline, SIGKILL is sent again every 10 ms until the wait reaps the
        // child, whose status is then 137.
        if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    output = ReadFile(path);
    std::filesystem::remove(path);
    return status;
}

}  // namespace scores::test
