// The launcher's status line at the widths a terminal may have: what matters most stays whole.
#include <gtest/gtest.h>

#include <string>

#include "platform/native/status_line.h"

namespace {

// Leaves the position unset, which is how the table below stands for the time before the music
// starts.
native::StatusFacts facts(bool paused, int volume_percent = 100) {
    native::StatusFacts facts;
    facts.volume_percent = volume_percent;
    facts.paused = paused;
    return facts;
}

// Song length 17 shows as "order 0/16" in the expected lines: the number after the slash is the
// last entry counted from 0, not the length.
native::StatusFacts playing(bool paused, int volume_percent = 100) {
    native::StatusFacts playing = facts(paused, volume_percent);
    playing.position = native::StatusFacts::Position{.entry = 0, .song_length = 17, .pattern = 0, .row = 5};
    return playing;
}

TEST(StatusLine, KeepsPausedThenTheVolumeThenThePositionAtAnyWidth) {
    struct Case {
        native::StatusFacts facts;
        // std::string::npos, the largest size_t, stands for a line without a limit.
        size_t columns;
        std::string want;
    };
    // Widths sit on or near the points where the wording changes. The full paused line is 78
    // characters, so it stays whole at 78 and loses its name at 77. Shortened wording does not
    // grow back once the position goes: 30 columns give "vol 100% | Paused", though "volume 100% |
    // Paused" needs only 20.
    const Case cases[] = {
        {playing(true), std::string::npos, "zyk-intro | order 0/16, pattern 0, row 5 | volume 100% | Paused: Space goes on"},
        {playing(true), 78, "zyk-intro | order 0/16, pattern 0, row 5 | volume 100% | Paused: Space goes on"},
        {playing(true), 77, "order 0/16, pattern 0, row 5 | volume 100% | Paused: Space goes on"},
        {playing(true), 60, "order 0/16 p0 r5 | volume 100% | Paused: Space goes on"},
        {playing(true), 40, "order 0/16 p0 r5 | volume 100% | Paused"},
        {playing(true), 36, "order 0/16 p0 r5 | vol 100% | Paused"},
        {playing(true), 30, "vol 100% | Paused"},
        {playing(true), 16, "Paused"},
        {playing(true), 6, "Paused"},
        {playing(true), 4, "Paus"},
        {playing(false, 90), std::string::npos,
         "zyk-intro | order 0/16, pattern 0, row 5 | volume 90% | Space pauses, + and - set the volume"},
        {playing(false, 90), 80, "zyk-intro | order 0/16, pattern 0, row 5 | volume 90%"},
        {playing(false, 90), 45, "order 0/16, pattern 0, row 5 | volume 90%"},
        {playing(false, 90), 29, "order 0/16 p0 r5 | volume 90%"},
        {playing(false, 90), 26, "order 0/16 p0 r5 | vol 90%"},
        {playing(false, 90), 20, "vol 90%"},
        // Before the music starts there is no position to give.
        {facts(false), std::string::npos, "zyk-intro | volume 100% | Space pauses, + and - set the volume"},
        {facts(true), 24, "volume 100% | Paused"},
    };
    for (const Case& c : cases) {
        const std::string line = native::status_line(c.facts, c.columns);
        EXPECT_EQ(line, c.want) << c.columns << " columns";
        // Checks the table as well, since an expected text wider than its columns would fail here.
        // Bytes equal columns because the texts are plain ASCII.
        EXPECT_LE(line.size(), c.columns);
    }
}

}  // namespace
