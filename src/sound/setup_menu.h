// The sound set-up dialogue and the one record of sound settings it fills.
#pragma once

#include <stdint.h>

struct PlayerSettings {
    uint16_t device;         // 1..8, numbered as in the menu
    uint16_t timer_divisor;  // PIT channel 0 divisor: one interrupt per output sample
    uint16_t sb_dma;         // only the low byte is used
    uint16_t sb_irq;         // 5 or 7
    uint16_t sb_port;        // 0x210..0x270
    uint16_t master_volume;  // 0..64, applied to every channel volume
};
static_assert(sizeof(PlayerSettings) == 12, "six 16-bit settings");

// The settings at program start; the menu changes only what it asks about.
constexpr PlayerSettings kStartPlayerConfig = {0, 75, 1, 7, 0x220, 64};
extern PlayerSettings PlayerConfig;

// Asks for the output device, for a Sound Blaster its port and interrupt line, and the replay
// rate; returns once all are answered. Keys it does not accept are ignored silently.
void select_sound_setup();

// The timer divisor the replay-rate question sets for one of its keys (1..9, C, H).
uint16_t rate_key_divisor(uint8_t key);
