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
    // are read (Pc::watch_count): for the position, pass_ended and the trace.
    void served();
    // The player's count of the rows it read.
    static const uint32_t* row_count() { return &player::Song.rows_read; }

    Position position() const { return position_; }
    // Called once, at the first row of the song's second pass: the player has left the last
    // order entry or jumped back to one it played. With `trace_one_pass` the trace ends there.
    std::function<void()> pass_ended;
    bool trace_one_pass = false;
    // The output sample with which the second pass starts, as foreseen from the song when
    // playback started (samples counted as counts().samples_out counts them).
    std::optional<uint64_t> foreseen_pass_end() const { return foreseen_pass_end_; }

private:
    void write_row(const player::PlayerView& view);
    void row_read();
    void foresee_pass_end();

    const pc::Pc& machine_;
    OutputFile* trace_;
    uint32_t rows_seen_ = 0;
    Position position_;
    bool pass_over_ = false;
    std::optional<SongFollower> song_;  // from the first row on
    std::optional<uint64_t> foreseen_pass_end_;
};

}  // namespace native
