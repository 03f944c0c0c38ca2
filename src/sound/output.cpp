#include "sound/output.h"

#include "engine/mixer.h"
#include "machine/hardware.h"
#include "module/player_tables.h"
#include "sound/setup_menu.h"

OutputRouteRecord OutputRoute;
machine::FarPtr dma_sample = {0, 0};

namespace {

constexpr uint8_t kSilentLevel = 128;

// dma_sample as the card's steps write it, chosen with it: the block starts at its first byte
// (dma_block's offset is 0), which lies in the program's memory and never in video memory.
machine::FarBlock dma_sample_block = machine::kNoBlock;

void write_dma_byte(uint16_t index, uint8_t value) { machine::far_write8(dma_sample_block, index, value); }

// Both bytes start silent: the card may fetch them before the first timer interrupt.
void place_dma_sample() {
    dma_sample = machine::dma_block();
    dma_sample_block = machine::far_block(dma_sample.segment);
    write_dma_byte(0, kSilentLevel);
    write_dma_byte(1, kSilentLevel);
}

// Control register values of a stereo DAC: bit 2 stays set; bit 0, the strobe, is set after
// the first pair's byte and cleared after the second's, latching each into its side.
constexpr uint8_t kStrobeFirstPair = 0x05;
constexpr uint8_t kStrobeSecondPair = 0x04;
constexpr uint8_t kChannel2LowByteMode0 = 0x90;
constexpr uint8_t kChannel2WordMode0 = 0xB0;

// Each device's steps: an optional first_pair_step for stereo, and a sample_step. A mono sum is
// 0..1020 and goes out as sum >> 2; a pair sum is 0..510 and goes out as sum >> 1.

struct LptDacSteps {
    static constexpr bool kStereo = false;
    static void sample_step(uint32_t sum) { machine::out8(OutputRoute.data_port, static_cast<uint8_t>(sum >> 2)); }
};

struct SoundBlasterSteps {
    static constexpr bool kStereo = false;
    static void sample_step(uint32_t sum) { write_dma_byte(0, static_cast<uint8_t>(sum >> 2)); }
};

// Each sample is one pulse of PIT channel 2: the command sets its output low, the count
// starts the one-shot, and the output goes high once the count has run out.
struct SpeakerSteps {
    static constexpr bool kStereo = false;
    static void sample_step(uint32_t sum) {
        machine::out8_speaker_pulse(kChannel2LowByteMode0, SpeakerLevelTable[sum]);
    }
};

// One DAC on each port; a port the BIOS does not name is left alone.
template <bool kFirstPort, bool kSecondPort>
struct DualLptSteps {
    static constexpr bool kStereo = true;
    static void first_pair_step(uint32_t sum) {
        if constexpr (kFirstPort) machine::out8(OutputRoute.data_port, static_cast<uint8_t>(sum >> 1));
    }
    static void sample_step(uint32_t sum) {
        if constexpr (kSecondPort) machine::out8(OutputRoute.data_port2, static_cast<uint8_t>(sum >> 1));
    }
};

struct SoundBlasterProSteps {
    static constexpr bool kStereo = true;
    static void first_pair_step(uint32_t sum) { write_dma_byte(1, static_cast<uint8_t>(sum >> 1)); }
    static void sample_step(uint32_t sum) { write_dma_byte(0, static_cast<uint8_t>(sum >> 1)); }
};

struct StereoDacSteps {
    static constexpr bool kStereo = true;
    static void first_pair_step(uint32_t sum) {
        machine::out8(OutputRoute.data_port, static_cast<uint8_t>(sum >> 1));
        machine::out8_printer_control(OutputRoute.control_port, kStrobeFirstPair);
    }
    static void sample_step(uint32_t sum) {
        machine::out8(OutputRoute.data_port, static_cast<uint8_t>(sum >> 1));
        machine::out8_printer_control(OutputRoute.control_port, kStrobeSecondPair);
    }
};

// A BIOS word of 0 means no such port; port 0 itself belongs to the DMA controller, so the
// music is mixed but nothing is written.
struct SilentSteps {
    static constexpr bool kStereo = false;
    static void sample_step(uint32_t) {}
};

uint16_t lpt_port(uint16_t index) {
    return machine::far_read16({hw::kBiosDataSegment, static_cast<uint16_t>(hw::kLpt1Word + 2 * index)});
}

template <class Steps>
void use_steps() {
    OutputRoute.stereo = Steps::kStereo;
    OutputRoute.timer_routine = &player::timer_routine<Steps>;
}

template <class Steps>
void use_port_steps(uint16_t port) {
    if (port != 0) {
        use_steps<Steps>();
    } else {
        use_steps<SilentSteps>();
    }
    OutputRoute.stereo = Steps::kStereo;
}

void use_dual_lpt_steps() {
    const bool first = OutputRoute.data_port != 0;
    const bool second = OutputRoute.data_port2 != 0;
    if (first && second) use_steps<DualLptSteps<true, true>>();
    else if (first) use_steps<DualLptSteps<true, false>>();
    else if (second) use_steps<DualLptSteps<false, true>>();
    else use_steps<DualLptSteps<false, false>>();
}

void prepare_speaker_channel() {
    machine::disable_interrupts();
    machine::out8(hw::kPitControlPort, kChannel2WordMode0);
    machine::out8(hw::kPitChannel2Port, 0);
    machine::out8(hw::kPitChannel2Port, 0);
    machine::enable_interrupts();
}

}  // namespace

void configure_output() {
    OutputRoute = OutputRouteRecord{};
    const OutputDevice device = static_cast<OutputDevice>(PlayerConfig.device);
    OutputRoute.device = device;
    use_steps<SilentSteps>();
    switch (device) {
    case lpt1_dac:
    case lpt2_dac:
        OutputRoute.data_port = lpt_port(static_cast<uint16_t>(device - lpt1_dac));
        use_port_steps<LptDacSteps>(OutputRoute.data_port);
        break;
    case sound_blaster:
        place_dma_sample();
        use_steps<SoundBlasterSteps>();
        break;
    case pc_speaker:
        prepare_speaker_channel();
        use_steps<SpeakerSteps>();
        break;
    case dual_lpt_dac:
        OutputRoute.data_port = lpt_port(0);
        OutputRoute.data_port2 = lpt_port(1);
        use_dual_lpt_steps();
        break;
    case sound_blaster_pro:
        place_dma_sample();
        use_steps<SoundBlasterProSteps>();
        break;
    case stereo_dac_lpt1:
    case stereo_dac_lpt2:
        OutputRoute.data_port = lpt_port(static_cast<uint16_t>(device - stereo_dac_lpt1));
        OutputRoute.control_port = static_cast<uint16_t>(OutputRoute.data_port + hw::kLptControlOffset);
        use_port_steps<StereoDacSteps>(OutputRoute.data_port);
        break;
    }
}
