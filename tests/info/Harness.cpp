/*
 * Runs a program as a child process and returns its exit status along with everything it wrote to
 * standard output and standard error. RunProgram starts the program with posix_spawnp, gives it
 * the named file as standard input and two truncated TempFile files as standard output and error,
 * then waits for it and reads both files back. TempFile owns a fresh folder holding one file.
 * WithoutSourceAndMachine cuts members out of a JSON report by plain text search, so it depends on
 * the report's line layout.
 */
#include "tests/info/Harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace info::test {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string DumpPath(const std::string& file) { return std::string(PULSIMO_TEST_DATA) + "/dumps/" + file; }

TempFile::TempFile(const std::string& content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pulsimo-info-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the name of the folder it
    // created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    path_ = folder_ + "/file";
    // The file is always created, even when empty, because RunProgram opens it without O_CREAT.
    std::ofstream(path_, std::ios::binary) << content;
}

TempFile::~TempFile() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; removing the folder removes the
    // file with it.
    std::filesystem::remove_all(folder_, ignored);
}

Process RunInfo(const std::vector<std::string>& arguments, const std::string& stdinPath) {
    std::vector<std::string> words{PULSIMO_INFO_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunProgram(words, stdinPath);
}

Process RunProgram(std::vector<std::string> words, const std::string& stdinPath) {
    TempFile out;
    TempFile err;
    std::vector<char*> argv;
    // argv points into the strings of words, which is why words is taken by value and kept alive
    // until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.Path().c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);

    int wait = 0;
    // waitpid is retried for as long as a signal interrupts it.
    while (waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
    }
    Process process;
    process.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    process.out = ReadFile(out.Path());
    process.err = ReadFile(err.Path());
    return process;
}

std::string WithoutSourceAndMachine(std::string json) {
    // The machine member is found by its leading comma and two-space indent and is cut up to the
    // last '}' of the text, so it is treated as the top-level object's last member and its comma
    // goes with it.
    const size_t machine = json.find(",\n  \"machine\": ");
    if (machine != std::string::npos) json.erase(machine, json.rfind('}') - machine);
    for (const char* member : {"\"osEnabled\": ", "\"osKeepsOff\": "})
        for (size_t at = json.find(member); at != std::string::npos; at = json.find(member, at))
            json.erase(at, json.find('\n', at) - at);
    const size_t start = json.find("\"source\": ");
    return start == std::string::npos ? json : json.erase(start, json.find('\n', start) - start);
}

}  // namespace info::test
