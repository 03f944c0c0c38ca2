/*
 * Switches standard input to raw mode and restores it from the destructor, a signal handler or
 * exit, whichever comes first. The saved settings and flags are globals because the handler and
 * the exit function are given no object. A caught signal sets g_signalled, which stays set and
 * ends read_byte.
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

// Holds settings to restore only while g_raw is 1.
termios g_saved;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_signalled = 0;

void on_signal(int) {
    g_signalled = 1;
    restore_terminal();
}

}  // namespace

void restore_terminal() {
    // Clearing g_raw makes repeated calls harmless.
    if (g_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

Terminal::Terminal(bool raw_mode) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);   // no SA_RESTART: a waiting read returns
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    if (!raw_mode || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
    termios raw = g_saved;
    // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT; without ICRNL, Enter
    // arrives as 13, not 10.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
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
        if (g_signalled) return std::nullopt;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) return byte;
        // Back to the test above: a caught signal ends the wait, another resumes it.
        if (got < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

bool Terminal::wait_readable(int timeout_ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, timeout_ms) == 1;
}

std::optional<uint8_t> Terminal::poll_byte() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) != 1 || !(input.revents & POLLIN)) return std::nullopt;
    uint8_t byte;
    // End of input reads 0 bytes and gives nullopt, just as when nothing waits.
    if (::read(STDIN_FILENO, &byte, 1) != 1) return std::nullopt;
    return byte;
}

}  // namespace native
