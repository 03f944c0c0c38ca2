#include "intro/show.h"

#include "assets/picture.h"
#include "machine/hardware.h"
#include "machine/machine.h"

namespace {

constexpr uint16_t kPaletteBytes = 768;
// Entry 255 is left to the mode switch: the picture never uses that colour.
constexpr uint8_t kFadedEntries = 255;
// One unit of a 6-bit component per step: 63 steps bring every component home, and the last
// step shows the final palette once more.
constexpr uint16_t kFadeSteps = 64;
constexpr uint32_t kFadeStepUs = 5000;
constexpr machine::FarPtr kScreen{0xA000, 0x0000};
constexpr uint16_t kScreenBytes = 64000;

static_assert(sizeof(Picture.palette) == kPaletteBytes);
static_assert(sizeof(Picture.pixels) == kScreenBytes);

// What the DAC shows during the fade-in. Zero at program start and never cleared again: the
// fade-in runs once a run.
uint8_t work_palette[kPaletteBytes];

}  // namespace

void set_dac_block(uint8_t start, uint8_t count, const uint8_t* palette) {
    machine::out8(hw::kDacWriteIndexPort, start);
    // The DAC advances its index after every third byte by itself.
    const uint16_t end = static_cast<uint16_t>((start + count) * 3u);
    for (uint16_t i = static_cast<uint16_t>(start * 3u); i < end; ++i) machine::out8(hw::kDacDataPort, palette[i]);
}

void reset_show() {
    for (uint8_t& value : work_palette) value = 0;
}

void show_picture() {
    set_dac_block(0, kFadedEntries, work_palette);
    // The palette is black, so the copy needs no retrace to hide it.
    machine::copy_to_far(kScreen, Picture.pixels, kScreenBytes);
}

void fade_in_picture() {
    for (uint16_t step = 0; step < kFadeSteps; ++step) {
        for (uint16_t i = 0; i < kPaletteBytes; ++i) {
            if (work_palette[i] != Picture.palette[i]) ++work_palette[i];
        }
        set_dac_block(0, kFadedEntries, work_palette);
        machine::bios_wait_us(kFadeStepUs);
    }
}

void fade_out_picture() {
    // The fade-in has brought the working palette up to the picture's, so lowering it shows
    // what lowering the picture's own would; the picture stays as built, for a launcher that
    // runs the intro again in the same process, and the working palette ends black, as a
    // fresh program has it.
    for (uint16_t step = 0; step < kFadeSteps; ++step) {
        for (uint16_t i = 0; i < kPaletteBytes; ++i) {
            if (work_palette[i] != 0) --work_palette[i];
        }
        set_dac_block(0, kFadedEntries, work_palette);
        machine::bios_wait_us(kFadeStepUs);
    }
}
