// The Sound Blaster and Sound Blaster Pro driver: the card plays the bytes of dma_sample, which
// its DMA channel fetches over and over at the card's own rate while the timer routine rewrites
// them. sb_start and sb_stop run inside start_playback and stop_playback with interrupts
// disabled; sb_interrupt restarts the DSP's transfer each time it ends. The card's port and DMA
// channel are those of PlayerConfig.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// The routine that was on interrupt sb_irq + 8 before sb_interrupt went there.
extern machine::FarPtr saved_sb_vector;

// Resets the DSP, switches the speaker on, sets stereo output on the Pro's mixer if asked,
// sets the rate and starts the DMA output of dma_sample. Fails, having written nothing but the
// reset port, when the DSP does not answer its reset.
bool sb_start(bool stereo);
// Resets the DSP and switches the speaker off; for stereo the mixer goes back to mono.
void sb_stop(bool stereo);
// The card's interrupt routine: acknowledges the end of a transfer and starts the next.
void sb_interrupt();
// Puts sb_interrupt on interrupt sb_irq + 8, keeping the routine found there in saved_sb_vector;
// restore_sb_interrupt puts that routine back. Both go through DOS.
void install_sb_interrupt();
void restore_sb_interrupt();

// The reset handshake, tried up to `attempts` times with `wait_units` of 256 busy-loop
// iterations after each write to the reset port.
bool dsp_reset(uint16_t attempts, uint16_t wait_units);
// Waits for the DSP to take a byte, then writes it; false if it would not take one in time.
bool dsp_write(uint8_t value);
