#include "sound/sound_blaster.h"

#include "sound/output.h"
#include "sound/setup_menu.h"

machine::FarPtr saved_sb_vector = {0, 0};

namespace {

// Card registers, from the base port.
constexpr uint16_t kMixerIndex = 0x4;
constexpr uint16_t kMixerData = 0x5;
constexpr uint16_t kDspReset = 0x6;
constexpr uint16_t kDspReadData = 0xA;
constexpr uint16_t kDspWrite = 0xC;       // read: write status
constexpr uint16_t kDspReadStatus = 0xE;  // the read also acknowledges the DSP's interrupt
constexpr uint8_t kDspBusyBit = 0x80;      // at kDspWrite
constexpr uint8_t kDspDataWaitingBit = 0x80;  // at kDspReadStatus
constexpr uint8_t kDspResetAnswer = 0xAA;

constexpr uint8_t kSpeakerOn = 0xD1;
constexpr uint8_t kSpeakerOff = 0xD3;
constexpr uint8_t kSetTimeConstant = 0x40;
// 1000000 / (256 - 213): about 23256 bytes a second, whatever the replay rate.
constexpr uint8_t kTimeConstant = 213;
constexpr uint8_t kSingleCycleOutput = 0x14;
constexpr uint8_t kLengthLowByte = 0xFF;  // 0xFFFF + 1 = 65536 bytes a transfer
constexpr uint8_t kLengthHighByte = 0xFF;

constexpr uint8_t kMixerOutputControl = 0x0E;
constexpr uint8_t kStereoFilterOff = 0x22;  // bit 1 stereo output, bit 5 output filter off
constexpr uint8_t kMonoFilterOn = 0x00;

constexpr uint16_t kStartResetAttempts = 300;
constexpr uint16_t kStartResetWaitUnits = 3;
constexpr uint16_t kStopResetAttempts = 100;
constexpr uint16_t kStopResetWaitUnits = 1;

// The first 8237 DMA controller.
constexpr uint16_t kDmaSingleMask = 0x0A;
constexpr uint16_t kDmaMode = 0x0B;
constexpr uint16_t kDmaClearFlipFlop = 0x0C;
constexpr uint8_t kDmaMaskBit = 0x04;
// Single transfer, address increment, auto-initialise, read transfer (memory to the card).
constexpr uint8_t kDmaModeSingleAutoRead = 0x58;

// A real DSP takes a byte within some microseconds. Each status read is an ISA bus cycle of
// about a microsecond, so 65535 of them are at least 65 ms: thousands of times what any working
// card needs, and short enough that a card which stopped taking bytes costs a moment rather
// than the machine.
constexpr uint16_t kDspWriteReads = 0xFFFF;

// A wait unit is a countdown loop of 256 iterations.
void delay_units(uint16_t units) {
    for (uint16_t u = 0; u < units; ++u) machine::busy_loop(256);
}

// Lines 0 to 7 of the master 8259A raise interrupts 8 to 15.
uint8_t sb_vector() { return static_cast<uint8_t>(PlayerConfig.sb_irq + 8); }

uint16_t card_port(uint16_t reg) { return static_cast<uint16_t>(PlayerConfig.sb_port + reg); }

uint16_t dma_page_port(uint8_t channel) {
    switch (channel) {
    case 0: return 0x87;
    case 2: return 0x81;
    case 3: return 0x82;
    default: return 0x83;
    }
}

// Points the channel at dma_sample with a count of one byte (mono) or two (stereo) and lets it
// start over after each: the card's 65536 bytes are those one or two bytes again and again.
void program_dma(uint8_t channel, bool stereo) {
    const uint32_t physical = (static_cast<uint32_t>(dma_sample.segment) << 4) + dma_sample.offset;
    const uint16_t address_port = static_cast<uint16_t>(2 * channel);
    const uint8_t count = stereo ? 1 : 0;
    machine::out8(kDmaSingleMask, static_cast<uint8_t>(channel + kDmaMaskBit));
    machine::out8(kDmaClearFlipFlop, 0);
    machine::out8(kDmaMode, static_cast<uint8_t>(kDmaModeSingleAutoRead + channel));
    machine::out8(address_port, static_cast<uint8_t>(physical));
    machine::out8(address_port, static_cast<uint8_t>(physical >> 8));
    machine::out8(dma_page_port(channel), static_cast<uint8_t>((physical >> 16) & 0x0F));
    machine::out8(static_cast<uint16_t>(address_port + 1), count);
    machine::out8(static_cast<uint16_t>(address_port + 1), 0);
    machine::out8(kDmaSingleMask, channel);
}

bool start_transfer() {
    return dsp_write(kSingleCycleOutput) && dsp_write(kLengthLowByte) && dsp_write(kLengthHighByte);
}

}  // namespace

bool dsp_reset(uint16_t attempts, uint16_t wait_units) {
    for (uint16_t attempt = 0; attempt < attempts; ++attempt) {
        machine::out8(card_port(kDspReset), 1);
        delay_units(wait_units);
        machine::out8(card_port(kDspReset), 0);
        delay_units(wait_units);
        if (!(machine::in8(card_port(kDspReadStatus)) & kDspDataWaitingBit)) continue;
        if (machine::in8(card_port(kDspReadData)) == kDspResetAnswer) return true;
    }
    return false;
}

bool dsp_write(uint8_t value) {
    for (uint16_t reads = 0; reads < kDspWriteReads; ++reads) {
        if (machine::in8(card_port(kDspWrite)) & kDspBusyBit) continue;
        machine::out8(card_port(kDspWrite), value);
        return true;
    }
    return false;
}

bool sb_start(bool stereo) {
    if (!dsp_reset(kStartResetAttempts, kStartResetWaitUnits)) return false;
    if (!dsp_write(kSpeakerOn)) return false;
    if (stereo) {
        delay_units(1);
        machine::out8(card_port(kMixerIndex), kMixerOutputControl);
        delay_units(1);
        machine::out8(card_port(kMixerData), kStereoFilterOff);
    }
    if (!dsp_write(kSetTimeConstant) || !dsp_write(kTimeConstant)) return false;
    program_dma(static_cast<uint8_t>(PlayerConfig.sb_dma), stereo);
    return start_transfer();
}

void sb_interrupt() {
    // Interrupts stay disabled throughout. The master 8259A is in automatic end-of-interrupt
    // mode while music plays, so no end of interrupt is sent; the return from the interrupt
    // enables interrupts again. The DMA channel is still cycling over dma_sample.
    machine::in8(card_port(kDspReadStatus));
    start_transfer();
}

void install_sb_interrupt() {
    saved_sb_vector = machine::dos_get_vector(sb_vector());
    machine::dos_set_vector(sb_vector(), machine::interrupt_routine_address(sb_interrupt));
}

void restore_sb_interrupt() { machine::dos_set_vector(sb_vector(), saved_sb_vector); }

void sb_stop(bool stereo) {
    // The reset stops the DSP's requests; the DMA channel is left programmed and unmasked.
    if (!dsp_reset(kStopResetAttempts, kStopResetWaitUnits)) return;
    // The mixer is a chip of its own: it goes back to mono even if the DSP took nothing more.
    dsp_write(kSpeakerOff);
    if (stereo) {
        machine::out8(card_port(kMixerIndex), kMixerOutputControl);
        delay_units(1);
        machine::out8(card_port(kMixerData), kMonoFilterOn);
    }
}
