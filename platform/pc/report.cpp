#include "platform/pc/report.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace pc {

namespace {

// Simulated time to the microsecond: the report has always given six decimals, and a test or a
// fingerprint compares the value it reads back.
double microseconds_rounded(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return std::strtod(text, nullptr);
}

}  // namespace

std::string report_json(Pc& pc, const Stop& stop, const PlayerCounts& player) {
    const HandBack h = take_hand_back(pc);
    const machine::FarPtr ivt8 = h.timer_vector();
    // In the order people read it: the state handed back, then how the run ended and its counts.
    const nlohmann::ordered_json report = {
        {"video_mode", h.video_mode},
        {"pic_mask", h.pic_mask},
        {"pic_auto_eoi", h.pic_auto_eoi},
        {"ivt8", {{"segment", ivt8.segment}, {"offset", ivt8.offset}, {"is_bios", same_address(ivt8, Bios::kTimerRoutine)}}},
        {"pit0_divisor", h.pit0_divisor},
        {"port61", h.port61},
        {"sb_speaker", h.card_speaker},
        {"sb_mixer_0e", h.card_mixer_0e},
        {"sb_vector_restored", same_address(h.card_vector(), Bios::kIrqRoutine)},
        {"dma1_masked", h.dma1_masked},
        {"dos_free_paragraphs", h.dos_free_paragraphs},
        {"dos_blocks_left", h.dos_blocks_left},
        {"exit", exit_word(stop.reason)},
        {"simulated_seconds", microseconds_rounded(to_seconds(pc.now()))},
        {"timer_interrupts", pc.timer_interrupts()},
        {"retraces", pc.vga().retraces},
        {"samples_out", player.samples_out},
        {"rows", player.rows},
    };
    return report.dump(2) + "\n";
}

}  // namespace pc
