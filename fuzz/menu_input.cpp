#include "fuzz/menu_input.h"

#include <filesystem>

#include "fuzz/scratch_dir.h"
#include "platform/pc/hand_back.h"
#include "platform/pc/pc.h"
#include "src/intro/intro.h"
#include "src/sound/setup_menu.h"

namespace fuzz {

namespace {

const std::filesystem::path& empty_dir() {
    static const ScratchDir dir("zyk-fuzz-menu-");
    return dir.path();
}

std::string settings_invariants() {
    const PlayerSettings& s = PlayerConfig;
    if (s.device < 1 || s.device > 8) return "a device outside 1..8";
    if (s.timer_divisor < 19 || s.timer_divisor > 299) return "a timer divisor outside 19..299";
    if (s.sb_irq != 5 && s.sb_irq != 7) return "a Sound Blaster line other than 5 and 7";
    if (s.sb_port < 0x210 || s.sb_port > 0x270 || (s.sb_port & 0x0F) != 0) return "a Sound Blaster port outside 210h..270h";
    if (s.sb_dma != 1 || s.master_volume != 64) return "a fixed setting changed";
    return {};
}

}  // namespace

std::string play_menu_input(const uint8_t* data, size_t size) {
    reset_intro_state();
    pc::Config config;
    config.dos_dir = empty_dir().string();
    pc::Pc pc(config);
    const pc::HandBack before = pc::take_hand_back(pc);
    size_t next_key = 0;
    pc.host().next_key = [&]() -> std::optional<uint8_t> {
        if (next_key == size) return std::nullopt;
        return data[next_key++];
    };
    const pc::Stop stop = pc.run(run_intro);
    switch (stop.reason) {
    case pc::StopReason::keys_exhausted:
        return {};  // the keys ran out while the menu waited: nothing was taken from the machine
    case pc::StopReason::dos_terminate:
        break;
    default:
        return "the run stopped: " + stop.message;
    }
    if (std::string broken = settings_invariants(); !broken.empty()) return broken;
    // Every way out of the menu ends with all master lines enabled, on purpose; anything else
    // that differs from the machine before the run was not given back.
    const pc::HandBack after = pc::take_hand_back(pc);
    if (after.pic_mask != 0) return "the intro ended with interrupt lines masked";
    for (const pc::Difference& d : pc::differences(before, after)) {
        if (d.field != "pic_mask") return "the machine was not given back: " + pc::describe({d});
    }
    return {};
}

}  // namespace fuzz
