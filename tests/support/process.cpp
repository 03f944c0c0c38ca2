/*
 * Starts other programs for the tests and collects their exit codes and output, on POSIX calls. A
 * Child runs in the background with its streams sent to files, and is stopped when the object
 * goes; run() instead waits for a program and reads its standard output through a pipe. Both fork,
 * set up the descriptors in the new process and hand over to exec_child, which does not return.
 * The virtual display is built on both: a Child holds the server, and run() asks a client whether
 * it answers.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace test {

namespace {

// Does not return: either the program replaces this process or _exit ends it with 127, the shell's
// code for a command not found. _exit also skips the exit handlers and buffered output inherited
// from the test, which would otherwise run twice. An empty value in `env` removes the variable.
void exec_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    for (const auto& [name, value] : env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// With an empty name, or a file that cannot be opened, the descriptor stays as inherited.
void redirect(const std::string& file, int fd) {
    if (file.empty()) return;
    const int to = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (to >= 0) {
        dup2(to, fd);
        close(to);
    }
}

// A normal exit gives 0 to 255, and death by a signal gives its number negated: SIGKILL, 9,
// becomes -9.
int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

}  // namespace

// The parent returns at once, without knowing whether the program could be started; a failed exec
// shows later as exit code 127. If fork itself fails, pid_ is -1 and running() reports false.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& out_file, const std::string& err_file, const std::string& in_file) {
    pid_ = fork();
    if (pid_ == 0) {
        redirect(out_file, STDOUT_FILENO);
        redirect(err_file, STDERR_FILENO);
        const int in = open(in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY);
        if (in >= 0) dup2(in, STDIN_FILENO);
        exec_child(argv, env);
    }
}

Child::~Child() { stop(); }

// Reaps the process when it has ended and keeps the result in status_. After that waitpid is not
// called again, as the system may give the number to another process.
bool Child::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = decode(status);
        return false;
    }
    return true;
}

// An empty result means the limit passed and the process is still running; it is not stopped here.
std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

void Child::stop() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    // This tests whether there is a result, not its value, so an exit code of 0 counts as ended.
    // Waiting again after SIGKILL reaps the process.
    if (!wait(std::chrono::seconds(3))) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(3));
    }
}

Output run(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
           const std::map<std::string, std::string>& env) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[1]);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDERR_FILENO);
        }
        exec_child(argv, env);
    }
    close(pipe_fds[1]);
    // A blocking read would hold the loop while the program is silent, and the deadline would go
    // unchecked.
    fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    Output result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    for (;;) {
        char buffer[65536];
        ssize_t got;
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(got));
        // Leaves only after one more read following the end of the process, so output written just
        // before it is not lost.
        if (ended) break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            continue;  // what is still in the pipe
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipe_fds[0]);
            // On a timeout the caller still gets what was printed so far.
            return {-1, result.out};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(pipe_fds[0]);
    result.exit_code = decode(status);
    return result;
}

Captured run_captured(const std::vector<std::string>& argv, const std::string& out, const std::string& err,
                      std::chrono::milliseconds limit) {
    Child child(argv, {}, out, err);
    Captured r;
    // A timeout gives -1, and the files are then read as they stand; the Child's destructor stops
    // the program on return.
    r.exit_code = child.wait(limit).value_or(-1);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// One Xvfb on display `number`, announced on a pipe once it accepts connections; "" if it ended
// instead (the number was taken) or said nothing within 15 s.
std::string start_xvfb(std::unique_ptr<Child>& xvfb, int number, const std::string& screen, const std::string& log_file) {
    int ready[2];
    if (pipe(ready) != 0) return "";
    xvfb = std::make_unique<Child>(std::vector<std::string>{"Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(ready[1]),
                                                            "-screen", "0", screen, "-nolisten", "tcp"},
                                   std::map<std::string, std::string>{}, "/dev/null", log_file);
    // The parent's copy of the write end must go, or a server that ends without a word would never
    // show as end of file, and each failure would cost the full 15 s.
    close(ready[1]);
    std::string announced;
    pollfd wait{ready[0], POLLIN, 0};
    while (poll(&wait, 1, 15000) == 1) {
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        announced += c;
    }
    close(ready[0]);
    return announced.empty() ? "" : ":" + announced;
}

}  // namespace

std::string start_virtual_display(std::unique_ptr<Child>& xvfb, const std::string& screen, const std::string& log_file) {
    // Left to choose, Xvfb takes the lowest free number, and so the one a server of another
    // test has just given up: a client may then still reach the old server, as it goes away,
    // and a window fails to open now and then. A number drawn from a wide range is rarely one
    // just given up; a display that does not answer a client is given up and another drawn.
    std::mt19937 draw(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> numbers(200, 30000);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string display = start_xvfb(xvfb, numbers(draw), screen, log_file);
        if (display.empty()) {
            xvfb.reset();
            continue;
        }
        // On success the server stays in `xvfb`, and the display lasts only as long as the caller
        // keeps that Child.
        if (run({"xdpyinfo", "-display", display}, std::chrono::seconds(10)).exit_code == 0) return display;
        xvfb.reset();
    }
    // All eight attempts failed; `xvfb` is empty by now.
    return "";
}

}  // namespace test
