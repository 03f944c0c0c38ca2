#include "fuzz/intro_state.h"

#include "src/engine/player.h"
#include "src/module/module.h"
#include "src/sound/setup_menu.h"

namespace fuzz {

// Each owner resets its own records. The rest of the intro's static data needs none: the
// player tables and the output route are written whole before they are read (by start_playback
// and configure_output), and the saved vectors and dma_sample are written before playback
// reads them.
void reset_intro_state() {
    player::reset_player();
    reset_module();
    PlayerConfig = kStartPlayerConfig;
}

}  // namespace fuzz
