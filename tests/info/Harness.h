// Runs the built pulsimo-info as a separate process and captures what it writes.
#pragma once

#include <string>
#include <vector>

namespace info::test {

struct Process {
    int status = -1;  // the exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with arguments; standard input is read from stdinPath ("/dev/null" by
// default).
Process RunInfo(const std::vector<std::string>& arguments, const std::string& stdinPath = "/dev/null");
// Runs another program, found on the PATH: words are its name and arguments.
Process RunProgram(std::vector<std::string> words, const std::string& stdinPath = "/dev/null");

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& content = "");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

std::string ReadFile(const std::string& path);

// A JSON report without its source and machine members and the operating system's register
// states: what a dump of a machine reports as that machine does (the machine member of this
// machine follows the kernel's view, the states are the operating system's, and a dump
// records neither).
std::string WithoutSourceAndMachine(std::string json);

// A sample dump of tests/data/dumps.
std::string DumpPath(const std::string& file);

}  // namespace info::test
