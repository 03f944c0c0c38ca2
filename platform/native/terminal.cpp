/*
 * Puts standard input into raw mode, reads it byte by byte and restores the saved settings. Those
 * settings, the raw flag and the last signal are globals because a signal handler and an exit
 * function get no object. The handler records the signal and restores the terminal; read_byte then
 * returns nullopt, so the caller can finish.
 */
#include "platform/native/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace native {

namespace {

termios g_saved;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_signalled = 0;

void on_signal(int signal) {
    g_signalled = signal;
    restore_terminal();
}

}  // namespace

// Handler, destructor and exit can all come here; g_raw lets only the first write g_saved back.
void restore_terminal() {
    if (g_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);   // no SA_RESTART: a waiting read returns
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int caught_signal() { return g_signalled; }

Terminal::Terminal(bool raw_mode) {
    catch_ending_signals();
    if (!raw_mode || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    termios raw = g_saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    // Without ICRNL, Enter stays 0x0D instead of becoming 0x0A.
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        g_raw = 1;
        raw_ = true;
        std::atexit(restore_terminal);
    }
}

Terminal::~Terminal() { restore_terminal(); }

bool Terminal::interrupted() const { return g_signalled; }

std::optional<uint8_t> Terminal::read_byte() {
    uint8_t byte;
    for (;;) {
        if (g_signalled || ended_) return std::nullopt;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        // Back to the g_signalled check: a caught signal ends the wait, any other resumes it.
        if (got < 0 && errno == EINTR) continue;
        ended_ = true;
        return std::nullopt;
    }
}

bool Terminal::wait_readable(int timeout_ms) {
    // The end counts as readable, so no caller sits out the timeout.
    if (ended_) return true;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, timeout_ms) == 1;
}

std::optional<uint8_t> Terminal::poll_byte() {
    if (ended_) return std::nullopt;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) != 1) return std::nullopt;
    // At the end of a pipe or file the poll says POLLHUP, or POLLIN with nothing to read.
    if (!(input.revents & POLLIN)) {
        // Reached only without POLLIN, so bytes left in a hung-up pipe are read first.
        if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) ended_ = true;
        return std::nullopt;
    }
    uint8_t byte;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    // EINTR and EAGAIN pass; a zero read or another error is final.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
    return std::nullopt;
}

}  // namespace native
