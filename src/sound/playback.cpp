/*
 * Takes over the timer interrupt so that it runs once per output sample, and hands it back
 * afterwards. PlayerConfig and the route from configure_output must be set before start_playback.
 * Both functions switch everything with interrupts disabled, so no tick meets a half-changed
 * state. stop_playback tests PlayerConfig.device again, so it must not change in between.
 */
#include "sound/playback.h"

#include "engine/player.h"
#include "machine/hardware.h"
#include "module/player_tables.h"
#include "sound/output.h"
#include "sound/setup_menu.h"
#include "sound/sound_blaster.h"

machine::FarPtr saved_timer_vector = {0, 0};

namespace {

// Vector 8 lies at 8 * 4 = 0x20, its offset word before its segment word.
constexpr machine::FarPtr kTimerVectorOffset = {0x0000, 0x0020};
constexpr machine::FarPtr kTimerVectorSegment = {0x0000, 0x0022};
constexpr uint8_t kChannel0WordMode3 = 0x36;
constexpr uint8_t kSpeakerGates = 0x03;  // bit 0 gates PIT channel 2, bit 1 drives the speaker
constexpr uint8_t kIcw1EdgeCascadeIcw4 = 0x11;
constexpr uint8_t kIcw2VectorBase = 0x08;
constexpr uint8_t kIcw3SlaveOnLine2 = 0x04;
// Bit 1 makes the controller end each interrupt itself, so the routines send no end of interrupt.
constexpr uint8_t kIcw4AutoEoi = 0x03;
constexpr uint8_t kIcw4NormalEoi = 0x01;
constexpr uint16_t kPicSettleLoops = 100;

void set_timer_vector(machine::FarPtr routine) {
    machine::far_write16(kTimerVectorOffset, routine.offset);
    machine::far_write16(kTimerVectorSegment, routine.segment);
}

void set_pit_channel0(uint16_t divisor) {
    machine::out8(hw::kPitControlPort, kChannel0WordMode3);
    machine::out8(hw::kPitChannel0Port, static_cast<uint8_t>(divisor));
    machine::out8(hw::kPitChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

// ICW1 opens the sequence; the controller then takes the three data port bytes strictly in this
// order.
void init_master_pic(uint8_t icw4) {
    machine::out8(hw::kPicCommandPort, kIcw1EdgeCascadeIcw4);
    machine::busy_loop(kPicSettleLoops);
    machine::out8(hw::kPicDataPort, kIcw2VectorBase);
    machine::busy_loop(kPicSettleLoops);
    machine::out8(hw::kPicDataPort, kIcw3SlaveOnLine2);
    machine::busy_loop(kPicSettleLoops);
    machine::out8(hw::kPicDataPort, icw4);
    machine::busy_loop(kPicSettleLoops);
    machine::out8(hw::kPicCommandPort, hw::kNonSpecificEoi);
}

void start_playback() {
    // A second start without a stop would save the player's own routine here and lose the earlier
    // one.
    saved_timer_vector.offset = machine::far_read16(kTimerVectorOffset);
    saved_timer_vector.segment = machine::far_read16(kTimerVectorSegment);
    machine::disable_interrupts();
    set_timer_vector(machine::interrupt_routine_address(OutputRoute.timer_routine));
    set_pit_channel0(PlayerConfig.timer_divisor);
    // Divisor 75 gives 15909; 19 gives 62798, while 18 would no longer fit 16 bits.
    const uint16_t output_rate = static_cast<uint16_t>(hw::kPitHz / PlayerConfig.timer_divisor);
    player::start_player({output_rate, PlayerConfig.master_volume});
    build_player_tables(output_rate);
    if (PlayerConfig.device == sound_blaster || PlayerConfig.device == sound_blaster_pro) {
        // Whether the card answered is not examined: without it the music is mixed unheard.
        sb_start(PlayerConfig.device == sound_blaster_pro);
        install_sb_interrupt();
    }
    if (PlayerConfig.device == pc_speaker) machine::out8(hw::kPortB, machine::in8(hw::kPortB) | kSpeakerGates);
    init_master_pic(kIcw4AutoEoi);
    machine::enable_interrupts();
}

void stop_playback() {
    machine::disable_interrupts();
    set_timer_vector(saved_timer_vector);
    // The PIT counts a divisor of 0 as 65536, the BIOS rate of about 18.2 ticks a second.
    set_pit_channel0(0);
    init_master_pic(kIcw4NormalEoi);
    if (PlayerConfig.device == sound_blaster || PlayerConfig.device == sound_blaster_pro) {
        restore_sb_interrupt();
        sb_stop(PlayerConfig.device == sound_blaster_pro);
    }
    if (PlayerConfig.device == pc_speaker) {
        machine::out8(hw::kPortB, static_cast<uint8_t>(machine::in8(hw::kPortB) & ~kSpeakerGates));
    }
    machine::enable_interrupts();
}
