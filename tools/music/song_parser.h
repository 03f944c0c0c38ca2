// Reads the song source: a compact score whose rows are tracker cells.
//
//   title "dd-zyk"
//   include drums.txt                        another file, relative to this one
//   instrument 1 kick kick 64                number, name, synthesised voice, default volume
//   phrase beat = C-3:kick . C-3:hat:C20 .   a named run of rows for one channel
//   pattern verse                            then up to four channel lines of that pattern:
//   1 = @beat*4                              channel 1: the phrase four times
//   2 = A-1:bass . A-2 . .*4 ::A02           channel 2: cells and empty rows
//   order intro verse verse                  the pattern names in playing order
//
// A cell is NOTE[:INSTRUMENT[:EFFECT]]: a note C-1 .. B-3 (sharps as C#1) or empty or "---", an
// instrument by name or number, an effect as three hex digits (C40: set volume 0x40). "." is an
// empty row; TOKEN*N repeats a cell or phrase N times; @PHRASE:INSTRUMENT is the phrase with
// every instrument in it replaced (an echo of a melody on a quieter instrument). A line that
// starts with white space goes on with the statement above; a "#" after white space starts a
// comment. Channels shorter than 64 rows end in empty rows, but none may stop before the
// pattern's last played row (63, or the first row with a pattern break or position jump).
// Patterns are numbered by their first place in the order list.
#pragma once

#include <string>
#include <vector>

#include "tools/music/module_writer.h"

namespace music {

struct SongInstrument {
    int number = 0;
    std::string name;
    std::string voice;
    uint8_t volume = 0;
};

struct Song {
    std::string title;
    std::vector<SongInstrument> instruments;
    std::vector<std::string> pattern_names;  // by pattern number
    std::vector<Pattern> patterns;
    std::vector<uint8_t> orders;
};

// Reads the song whose main file is `path`. On failure `error` is "file:line: what is wrong".
bool parse_song_file(const std::string& path, Song& song, std::string& error);

// The same for a text in memory that stands for the file `file_name`.
bool parse_song_text(const std::string& text, const std::string& file_name, Song& song,
                     std::string& error);

}  // namespace music
