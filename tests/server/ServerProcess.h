// pulsimo-scores run as a process of its own on 127.0.0.1, for the tests that kill it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace scores::test {

class ServerProcess {
public:
    // Starts the server on the database and waits until it serves (port 0: any free port).
    // Its standard error goes to a file beside the test's temporary files.
    explicit ServerProcess(const std::string& database, int port = 0);
    ~ServerProcess();  // SIGTERM, and waits for the end
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port_; }
    std::string Log() const;
    // kill -9, and waits for the end.
    void Kill();
    // SIGTERM; the exit status of the server.
    int Stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string logPath_;
};

// Runs pulsimo-scores with these arguments to its end; its exit status, and its standard
// output and error together in `output`.
int RunScores(const std::vector<std::string>& arguments, std::string& output);

}  // namespace scores::test
