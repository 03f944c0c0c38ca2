#include "fuzz/intro_state.h"

#include <cstring>

#include "src/engine/mixer.h"
#include "src/engine/sequencer.h"
#include "src/module/module.h"
#include "src/module/player_tables.h"
#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "src/sound/setup_menu.h"
#include "src/sound/sound_blaster.h"

namespace fuzz {

namespace {
template <class T>
void zero(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}
}  // namespace

// Every initialiser here is the one its definition in src/ has.
void reset_intro_state() {
    zero(ModuleHeader);
    zero(InstrumentTables);
    PatternMemory = 0;
    module_failure = ModuleFailure::none;
    module_dos_error = 0;

    zero(Voices);
    samples_per_tick = 0;
    sample_countdown = 0;
    tick_work_running = false;
    zero(ChannelState);
    order_pos = 0;
    row_in_pattern = 0;
    row_ptr = 0;
    break_row = 0;
    speed = 0;
    tick_countdown = 0;
    arp_phase = 0;

    zero(StepTable);
    zero(NoteNumberTable);
    zero(SpeakerLevelTable);

    PlayerConfig = PlayerSettings{0, 75, 1, 7, 0x220, 64};
    zero(OutputRoute);
    dma_sample = machine::FarPtr{0, 0};
    output_rate = 0;
    saved_timer_vector = machine::FarPtr{0, 0};
    saved_sb_vector = machine::FarPtr{0, 0};
}

}  // namespace fuzz
