// The eight output devices and the route that hands each mixed sample to the chosen one.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// Numbered as in the set-up menu.
enum OutputDevice : uint16_t {
    lpt1_dac = 1,
    lpt2_dac = 2,
    sound_blaster = 3,
    pc_speaker = 4,
    dual_lpt_dac = 5,
    sound_blaster_pro = 6,
    stereo_dac_lpt1 = 7,
    stereo_dac_lpt2 = 8,
};

// Fixed by configure_output before playback, read by the timer routine.
struct OutputRouteRecord {
    OutputDevice device;
    bool stereo;
    uint16_t data_port;   // LPT data register: devices 1, 2, 7, 8, and LPT1's for device 5
    uint16_t data_port2;  // LPT2's data register for device 5
    // The timer routine with this device's output steps built in: one instantiation of the
    // mixer per route, so the per-sample part tests no setting and calls nothing indirectly.
    machine::InterruptRoutine timer_routine;
    // The stereo DAC's control register, beside its data register (devices 7, 8): chosen with
    // it, so that the strobe's port costs the timer routine no addition.
    uint16_t control_port;
};

extern OutputRouteRecord OutputRoute;

// The two bytes that the Sound Blaster's DMA fetches over and over: byte 0 first in each
// pair; byte 1 is the second side in stereo. The DMA controller reads them by their physical
// address, so they are the machine's own memory and this is their far address: the start of
// the program's block for DMA, a paragraph boundary. configure_output places them.
extern machine::FarPtr dma_sample;

// Fixes the output route for PlayerConfig.device, once, before playback starts; a later call
// replaces the earlier route entirely.
void configure_output();
