// The host terminal as the machine's keyboard: raw, without echo, restored on every way out.
#pragma once

#include <cstdint>
#include <optional>

namespace native {

class Terminal {
public:
    static constexpr uint8_t kCtrlC = 0x03;
    static constexpr uint8_t kEscape = 0x1B;

    // Catches the signals that end a run; with `raw`, also puts standard input into raw mode
    // when it is a terminal.
    explicit Terminal(bool raw);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The next byte of standard input, waiting for it; nullopt at its end or on a signal.
    std::optional<uint8_t> read_byte();
    // A byte if one is waiting, without waiting. Once standard input has ended it is not
    // asked again: a run that reads it to its end would otherwise poll it for ever.
    std::optional<uint8_t> poll_byte();
    // Whether standard input has a byte (or its end) within `timeout_ms`.
    bool wait_readable(int timeout_ms);
    bool interrupted() const;
    // Standard input is this terminal in raw mode: its Ctrl-C comes as a byte, not as SIGINT.
    // Bytes from anywhere else are keys, 0x03 included.
    bool raw() const { return raw_; }
    bool ended() const { return ended_; }

private:
    bool raw_ = false;
    bool ended_ = false;
};

// Puts the terminal back, also from a signal handler or at exit.
void restore_terminal();
// SIGINT, SIGTERM and SIGHUP end a run the way Ctrl-C does, every output finished, instead
// of killing the process; caught_signal() is the last of them that came, or 0.
void catch_ending_signals();
int caught_signal();

}  // namespace native
