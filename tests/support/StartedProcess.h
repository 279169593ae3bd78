// A program started in the background for a test (POSIX only): its standard output and error
// go to a file, and the test can signal it, ask whether it still runs, and wait for it by its
// process id. Killed (SIGKILL) and waited for on destruction when still running.
#pragma once
#ifndef _WIN32

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarnvik::testkit {

class StartedProcess {
public:
    // args[0] is the program's path; standard input is /dev/null.
    StartedProcess(std::vector<std::string> args, const std::filesystem::path& log);
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int signal_number);
    // False once it has ended (its exit status is then kept for wait()).
    bool running();
    // The exit code, or 128 + the signal that ended it.
    int wait();

private:
    pid_t pid_ = -1;
    int status_ = -1;  // set once it has been waited for
};

}  // namespace tarnvik::testkit
#endif
