#include "intro/intro.h"

#include "engine/player.h"
#include "intro/scroller.h"
#include "intro/show.h"
#include "machine/hardware.h"
#include "machine/machine.h"
#include "module/module.h"
#include "sound/output.h"
#include "sound/playback.h"
#include "sound/setup_menu.h"

namespace {

const char kModuleOpenMessage[] = "Error : Unable to open music file\n\r$";
const char kModuleMemoryMessage[] = "Error : Not enough memory for music file\n\r$";
const char kModulePatternsMessage[] = "Error : Music file has more than 64 patterns\n\r$";
const char kVgaMessage[] = "Error : A VGA card must be present to run this demo\n\r$";

constexpr uint8_t kTextMode = 0x03;
constexpr uint8_t kGraphicsMode = 0x13;
constexpr uint8_t kDisplayCombinationSupported = 0x1A;
// Keyboard, both serial ports, Sound Blaster line 5 and the floppy disk held off; timer,
// cascade and line 7 left on.
constexpr uint8_t kStartupMask = 0x7A;
constexpr uint8_t kAllLinesEnabled = 0x00;
constexpr uint8_t kMaxScanLineRegister = 9;
constexpr uint32_t kSqueezePauseUs = 15000;

// The return code tells a batch file (or the launcher) whether the show ran: 1 after an error
// message, 0 after the show.
constexpr uint8_t kReturnShown = 0;
constexpr uint8_t kReturnError = 1;

[[noreturn]] void leave_with(const char* message) {
    machine::dos_print_string(message);
    machine::dos_terminate(kReturnError);
}

}  // namespace

const char* module_failure_message() {
    switch (module_failure) {
    case ModuleFailure::out_of_memory: return kModuleMemoryMessage;
    case ModuleFailure::too_many_patterns: return kModulePatternsMessage;
    default: return kModuleOpenMessage;
    }
}

void reset_intro_state() {
    player::reset_player();
    reset_module();
    PlayerConfig = kStartPlayerConfig;
    reset_show();
    reset_scroller();
}

uint16_t program_paragraphs() {
    const uint16_t prefix = machine::dos_prefix_segment();
    const uint16_t stack_paragraphs = static_cast<uint16_t>((machine::stack_pointer() + 16u) / 16u);
    return static_cast<uint16_t>(machine::stack_segment() + stack_paragraphs - prefix);
}

bool check_vga() {
    if (machine::bios_read_display_combination() == kDisplayCombinationSupported) return true;
    machine::bios_set_video_mode(kTextMode);
    return false;
}

void squeeze_text_screen() {
    // The whole value goes into the register, so double scan and the two overflow bits are 0;
    // the cell grows to 17 lines, then shrinks one line at a time to 2.
    for (uint16_t lines = 16; lines >= 1; --lines) {
        machine::out16(hw::kCrtcIndexPort, static_cast<uint16_t>(lines << 8 | kMaxScanLineRegister));
        machine::bios_wait_us(kSqueezePauseUs);
    }
}

void startup() {
    machine::dos_resize_block(machine::dos_prefix_segment(), program_paragraphs());
    select_sound_setup();
    configure_output();
    if (!check_vga()) leave_with(kVgaMessage);
    squeeze_text_screen();
    machine::bios_set_video_mode(kGraphicsMode);
}

void shutdown() {
    stop_playback();
    free_module();
    machine::out8(hw::kPicDataPort, kAllLinesEnabled);
    machine::bios_set_video_mode(kTextMode);
}

void run_intro() {
    startup();
    if (!load_module(kMusicFileName)) {
        machine::out8(hw::kPicDataPort, kAllLinesEnabled);
        machine::bios_set_video_mode(kTextMode);
        leave_with(module_failure_message());
    }
    // The mask goes on only once the module is in: a module on a floppy disk needs the disk
    // controller's line 6 while it is read.
    machine::out8(hw::kPicDataPort, kStartupMask);
    start_playback();
    show_picture();
    fade_in_picture();
    run_scroller();
    fade_out_picture();
    shutdown();
    machine::dos_terminate(kReturnShown);
}
