// music_gen <output.zyk> [<song.txt>]: composes the intro's music module from the song source
// and the synthesised instruments, and writes it. The same source gives the same bytes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/music/instruments.h"
#include "tools/music/module_writer.h"
#include "tools/music/song_parser.h"

#ifndef MUSIC_SONG_FILE
// Fallback for builds that do not define the path themselves; being relative, it depends on the
// working directory.
#define MUSIC_SONG_FILE "song/song.txt"
#endif

namespace {

// Instruments the song does not define keep their defaults: no data, no loop, volume 0. On failure
// the module is left partly filled and must not be written.
bool build_module(const music::Song& song, music::Module& module, std::string& error) {
    module.title = song.title;
    module.orders = song.orders;
    module.patterns = song.patterns;
    for (const music::SongInstrument& defined : song.instruments) {
        // The parser has limited the number to 1..31 and refused duplicates, so the index is in
        // range and no slot is filled twice.
        music::Instrument& instrument = module.instruments[defined.number - 1];
        if (!music::synthesize(defined.voice, instrument)) {
            error = "instrument " + std::to_string(defined.number) + " '" + defined.name +
                    "': no voice '" + defined.voice + "'; there are:";
            for (const std::string& name : music::voice_names()) error += " " + name;
            return false;
        }
        instrument.name = defined.name;
        instrument.volume = defined.volume;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: music_gen <output.zyk> [<song.txt>]\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::string source = argc == 3 ? argv[2] : MUSIC_SONG_FILE;

    music::Song song;
    std::string error;
    if (!music::parse_song_file(source, song, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    music::Module module;
    std::vector<uint8_t> bytes;
    // Either step may fail and fill `error`; if the first does, the second is skipped. These
    // messages name no file, so the source path is put in front, unlike the parser's.
    if (!build_module(song, module, error) || !music::write_module(module, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    // Opened after the module is complete, so a mistake in the song leaves an earlier output file
    // untouched. Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails that late still shows in the test below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "music_gen: cannot write %s\n", output.c_str());
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
