// The program's spine: start-up, the show, and the way back to DOS.
#pragma once

#include <stdint.h>

// The music module: the one file the intro reads, from the DOS current directory. The build
// takes the name from here too (CMakeLists.txt), as do the launchers.
inline constexpr char kMusicFileName[] = "dd-zyk.zyk";

// The intro's static records as a fresh program has them, for whoever runs it again in the
// same process (a launcher playing several modules, a fuzz harness). Each owner resets its
// own; the rest of the intro's data is written whole before it is read (the player tables and
// the output route by start_playback and configure_output, the saved vectors and dma_sample
// before playback reads them).
void reset_intro_state();
// The whole program; ends through DOS and never returns.
[[noreturn]] void run_intro();
// Keeps only the program's own memory, asks the set-up questions, fixes the output route,
// tests for a VGA (leaving through DOS without one), squeezes the text screen and switches to
// 320 x 200 with 256 colours.
void startup();
// The message the intro leaves with when load_module has failed, as DOS prints it: "$" ends it.
const char* module_failure_message();
// Paragraphs from the program segment prefix to the top of the stack.
uint16_t program_paragraphs();
// True when the video BIOS answers the display combination service; otherwise it has already
// put the screen back into text mode.
bool check_vga();
void squeeze_text_screen();
// Stops the music, frees the module, enables every interrupt line and returns to text mode.
void shutdown();
