#include "fuzz/module_input.h"

#include <filesystem>
#include <fstream>

#include "fuzz/scratch_dir.h"
#include "platform/pc/hand_back.h"
#include "platform/pc/pc.h"
#include "src/engine/mixer.h"
#include "src/engine/sequencer.h"
#include "src/intro/intro.h"
#include "src/machine/machine.h"
#include "src/module/module.h"
#include "src/sound/output.h"
#include "src/sound/playback.h"
#include "src/sound/setup_menu.h"

using namespace player;

namespace fuzz {

namespace {

constexpr char kRateKeys[] = "123456789CH";
constexpr uint8_t kRates = sizeof kRateKeys - 1;
constexpr uint16_t kMaxVolumeRow = 64;
constexpr uint16_t kLastSpeed = kFirstTempoParam - 1;

// The DOS directory the module file is written into.
const std::filesystem::path& dos_dir() {
    static const ScratchDir dir("zyk-fuzz-");
    return dir.path();
}

// What must hold after every timer interrupt, whatever the module holds.
std::string player_invariants() {
    for (uint16_t c = 0; c < kChannels; ++c) {
        const VoiceSlot& voice = Voices[c];
        // The next sample reads the byte at the position: it must be one of the sample or its tail.
        if (voice.sample_block != 0 && Motion.position(c) >= uint32_t{voice.sample_length} + kSampleTailBytes) {
            return "a voice beyond its sample's tail";
        }
        if (voice.volume_row > kMaxVolumeRow) return "a volume row beyond the VolumeTable";
        if (ChannelState[c].volume > kMaxVolumeRow) return "a channel volume above 64";
    }
    if (Song.speed == 0 || Song.speed > kLastSpeed) return "a speed outside 1..31";
    if (Clock.samples_per_tick == 0) return "a tick of no samples";
    if (Song.row_in_pattern > kRowsPerPattern) return "a row beyond the pattern";
    return {};
}

}  // namespace

uint8_t module_input_choice(uint8_t device, uint8_t rate_index) {
    return static_cast<uint8_t>((device - 1) | rate_index << 3);
}

std::string play_module_input(const uint8_t* data, size_t size, double seconds) {
    if (size == 0) return {};
    reset_intro_state();
    {
        std::ofstream file(dos_dir() / kMusicFileName, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    pc::Config config;
    config.dos_dir = dos_dir().string();
    pc::Pc pc(config);
    const pc::HandBack before = pc::take_hand_back(pc);

    const uint8_t device = static_cast<uint8_t>((data[0] & 7) + 1);
    std::string keys(1, static_cast<char>('0' + device));
    if (device == sound_blaster || device == sound_blaster_pro) keys += "22";  // port 220h, IRQ 7
    keys += kRateKeys[(data[0] >> 3) % kRates];
    size_t next_key = 0;
    pc.host().next_key = [&]() -> std::optional<uint8_t> {
        if (next_key == keys.size()) return std::nullopt;
        return static_cast<uint8_t>(keys[next_key++]);
    };
    std::string broken;
    pc.host().timer_interrupt_served = [&] {
        if (broken.empty()) broken = player_invariants();
    };

    try {
        machine::dos_resize_block(machine::dos_prefix_segment(), program_paragraphs());
        select_sound_setup();
        configure_output();
        if (load_module(kMusicFileName)) {
            start_playback();
            const pc::Time end = pc.now() + pc::from_seconds(seconds);
            while (pc.now() < end && broken.empty()) pc.spend(pc::kSecond / 100);
            stop_playback();
            free_module();
        } else if (PatternMemory != 0) {
            return "a failed load left the pattern block allocated";
        }
    } catch (const pc::Stop& stop) {
        return std::string("the run stopped: ") + stop.message;
    }
    if (!broken.empty()) return broken;
    // What stop_playback and free_module give back, against the machine before the run: every
    // line left enabled (the intro clears the mask on purpose) and DMA channel 1 left
    // programmed after the card played are no faults.
    for (const pc::Difference& d : pc::differences(before, pc::take_hand_back(pc))) {
        if ((d.field == "pic_mask" && d.after == "00") || d.field == "dma1_masked") continue;
        return "the machine was not given back: " + pc::describe({d});
    }
    return {};
}

}  // namespace fuzz
