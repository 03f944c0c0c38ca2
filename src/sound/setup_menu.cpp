#include "sound/setup_menu.h"

#include "machine/hardware.h"
#include "machine/machine.h"

PlayerSettings PlayerConfig = kStartPlayerConfig;

namespace {

// Each text ends at its "$"; the last line has no line end, so the echoed key follows the colon.
const char kDeviceText[] =
    "zYK VGA CREW - Programming by Dromsekil       \r\n"
    "Using MUSTRELL by QVR for music\r\n"
    "\0\0\0\0\0\0\r\n"
    "Select a SoundDevice :\r\n"
    "    1. Soundplayer / Covox speechthing in LPT1\r\n"
    "    2. Soundplayer / Covox speechthing in LPT2\r\n"
    "    3. Soundblaster\r\n"
    "    4. Internal Speaker\r\n"
    "    5. Soundplayers in LPT1 and LPT2  * STEREO *\r\n"
    "    6. Soundblaster PRO               * STEREO *\r\n"
    "    7. Stereo-Soundplayer in LPT1     * STEREO *\r\n"
    "    8. Stereo-Soundplayer in LPT2     * STEREO *\r\n"
    "Select:$";

const char kPortText[] =
    "\r\n"
    "Select Soundblaster port :\r\n"
    "    1. 210h\r\n"
    "    2. 220h\r\n"
    "    3. 230h\r\n"
    "    4. 240h\r\n"
    "    5. 250h\r\n"
    "    6. 260h\r\n"
    "    7. 270h\r\n"
    "Select:$";

const char kIrqText[] =
    "\r\n"
    "Select Soundblaster IRQ :\r\n"
    "    1. IRQ 5\r\n"
    "    2. IRQ 7\r\n"
    "Select:$";

const char kRateText[] =
    "\r\n"
    "Select Replay-Rate :\r\n"
    "    1.  4000 Hz (for real slow computers)\r\n"
    "    2.  8000 Hz (286)\r\n"
    "    3. 12000 Hz (286)\r\n"
    "    4. 16000 Hz (some 286)\r\n"
    "    5. 20000 Hz (some 286)\r\n"
    "    6. 24000 Hz (some 386)       Higher than 20000 works, but does\r\n"
    "    7. 28000 Hz (386)            not sound good on the internal speaker.\r\n"
    "    8. 32000 Hz (386)\r\n"
    "    9. 36000 Hz (Some 386)\r\n"
    "    C. 44100 Hz (Some 386)\r\n"
    "    H. 62799 Hz (Some 386/486)\r\n"
    "Select:$";

constexpr uint16_t kSoundBlaster = 3;
constexpr uint16_t kSoundBlasterPro = 6;
constexpr uint16_t kDivisor44100 = 27;
constexpr uint16_t kDivisor62799 = 19;
// Keys 1 to 9 ask for k x 4000 Hz. The divisor is the PIT clocks in 4000 Hz's period, cut to
// whole clocks, over k, again cut, plus one: each rate comes out just below the one it names
// (key 1: 299, 3990 Hz; key 4: 75, 15909 Hz).
constexpr uint16_t kRateStepHz = 4000;
constexpr uint16_t kPitClocksPerRateStep = static_cast<uint16_t>(hw::kPitHz / kRateStepHz);  // 298

uint16_t divisor_for_rate_key(uint16_t k) { return static_cast<uint16_t>(kPitClocksPerRateStep / k + 1u); }

// Prints the question and waits for one of the accepted keys, which it echoes as typed.
uint8_t ask(const char* text, const char* accepted) {
    machine::dos_print_string(text);
    for (;;) {
        const uint8_t key = machine::dos_read_key();
        for (const char* a = accepted; *a; ++a) {
            if (key == static_cast<uint8_t>(*a)) {
                machine::dos_write_char(key);
                return key;
            }
        }
    }
}

}  // namespace

void select_sound_setup() {
    PlayerConfig.device = static_cast<uint16_t>(ask(kDeviceText, "12345678") - '0');
    if (PlayerConfig.device == kSoundBlaster || PlayerConfig.device == kSoundBlasterPro) {
        PlayerConfig.sb_port = static_cast<uint16_t>(0x200 + 16 * (ask(kPortText, "1234567") - '0'));
        PlayerConfig.sb_irq = ask(kIrqText, "12") == '1' ? 5 : 7;
    }
    PlayerConfig.timer_divisor = rate_key_divisor(ask(kRateText, "123456789CcHh"));
}

uint16_t rate_key_divisor(uint8_t key) {
    if (key == 'C' || key == 'c') return kDivisor44100;
    if (key == 'H' || key == 'h') return kDivisor62799;
    return divisor_for_rate_key(static_cast<uint16_t>(key - '0'));
}
