// Programs a test starts and ends itself: each by its own process id, each with a deadline,
// so that a hang fails the test instead of holding up the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

class Child {
public:
    // Starts argv[0] (looked up on PATH) with `env` added to this environment; standard
    // output and error go to the given files ("" keeps this process's), standard input comes
    // from `in_file` ("": /dev/null).
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
          const std::string& out_file = "", const std::string& err_file = "", const std::string& in_file = "");
    ~Child();  // ends it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // Its exit code, or nullopt if it has not ended within `limit` (or died on a signal: -signal).
    std::optional<int> wait(std::chrono::milliseconds limit);
    bool running();
    pid_t pid() const { return pid_; }
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct Output {
    int exit_code = -1;
    std::string out;
};
// Runs a short command to its end and takes its standard output; exit code -1 if it took
// longer than `limit` (and was ended).
Output run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(20),
           const std::map<std::string, std::string>& env = {});

// Runs a command to its end with its standard output and error in files `out` and `err`, and
// takes both; exit code -1 if it took longer than `limit` (and was ended).
struct Captured {
    int exit_code = -1;
    std::string out, err;
};
Captured run_captured(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

std::string read_text(const std::string& path);

// Starts Xvfb on a display number it picks itself, so sessions running side by side never
// share a display; returns ":N" once it accepts connections, or "" if it could not start
// (its log then says why).
std::string start_virtual_display(std::unique_ptr<Child>& xvfb, const std::string& screen, const std::string& log_file);

}  // namespace test
