// The launcher's status line, for the window's title and the terminal's last line: where the
// player is, the volume of the speakers, and the launcher's keys or that the machine is paused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace native {

struct StatusFacts {
    // The order entry the player plays (counted from 0, as the player and the song's order
    // list count them), of how many the song has, and the pattern and row it read last.
    struct Position {
        int entry = 0;
        int song_length = 1;
        int pattern = 0;
        int row = 0;
    };
    std::optional<Position> position;  // none before the music starts
    int volume_percent = 100;
    bool paused = false;
};

// "zyk-intro | order 1/17, pattern 0, row 12 | volume 90% | Space pauses, + and - set the
// volume". Narrower than that it keeps what matters most, at any width: first the notice that
// the machine is paused (where the screen stands still for no other reason), then the volume,
// then the position; parts are written short before they are left out, and only the last one
// left is cut.
std::string status_line(const StatusFacts& facts, size_t columns = std::string::npos);

}  // namespace native
