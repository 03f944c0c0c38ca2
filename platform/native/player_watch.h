// Watches the intro's player from outside: counts the output samples and the rows read, and,
// called after every timer interrupt that read a row, follows the song row by row
// and writes the --trace lines from the view the player offers. Nothing in the intro's timer
// routine knows it is watched. The counts need no call per sample: the machine counts the
// interrupts and the player its rows, so a run that follows no row pays nothing for them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/native/output_files.h"
#include "platform/native/song_pass.h"
#include "platform/pc/report.h"
#include "src/engine/player.h"

namespace native {

class PlayerWatch {
public:
    // Where the player is: the order entry it plays, and the pattern and row it read last.
    struct Position {
        bool playing = false;
        uint16_t order = 0;
        uint16_t pattern = 0;
        uint16_t row = 0;
    };

    // trace may be null: then no trace is written. After a write error the trace stops; the
    // file says why.
    PlayerWatch(const pc::Pc& machine, OutputFile* trace);
    // So far; holds whether or not served() is called.
    pc::PlayerCounts counts() const;
    // Called after a timer interrupt that moved row_count(), where the rows are wanted as they
    // are read (Pc::watch_count): for the position, passes_ended and the trace.
    void served();
    // The player's count of the rows it read.
    static const uint32_t* row_count() { return &player::Song.rows_read; }

    Position position() const { return position_; }
    // A pass ends where the player leaves the last order entry or jumps back to one it played.
    // With `passes_to_play`, passes_ended is called once, at the first row of the pass after
    // that many, and the trace ends there; without, the trace follows the song to the end.
    unsigned passes_to_play = 0;
    std::function<void()> passes_ended;
    // The output sample with which the pass after the last to play starts, as foreseen from
    // the song when playback started (samples counted as counts().samples_out counts them).
    std::optional<uint64_t> foreseen_end() const { return foreseen_end_; }

private:
    void write_row(const player::PlayerView& view);
    void row_read();
    void foresee_end();

    const pc::Pc& machine_;
    OutputFile* trace_;
    uint32_t rows_seen_ = 0;
    Position position_;
    bool passes_over_ = false;
    std::optional<SongFollower> song_;  // from the first row on
    std::optional<uint64_t> foreseen_end_;
};

}  // namespace native
