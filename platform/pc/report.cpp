/*
 * Takes one hand-back record from the machine, judges its two interrupt vectors against the BIOS
 * routines, and prints these with the run's counters through a single fixed format into a JSON
 * string.
 */
#include "platform/pc/report.h"

#include <cstdio>

namespace pc {

std::string report_json(Pc& pc, const Stop& stop, const PlayerCounts& player) {
    const HandBack h = take_hand_back(pc);
    const machine::FarPtr ivt8 = h.timer_vector();
    // The timer vector is reported both raw and as this verdict, the card's vector only as a
    // verdict.
    const bool ivt8_is_bios = same_address(ivt8, Bios::kTimerRoutine);
    const bool sb_vector_restored = same_address(h.card_vector(), Bios::kIrqRoutine);
    // snprintf cuts the text at 1023 characters and its result is not looked at, so a new field
    // must leave room for the longest values, or the closing brace is lost.
    char text[1024];
    // Arguments match the format by position alone, so a field is added in both places. The exit
    // word goes between quotes unescaped and must hold no quote or backslash.
    snprintf(text, sizeof text,
             "{\n"
             "  \"video_mode\": %u,\n"
             "  \"pic_mask\": %u,\n"
             "  \"pic_auto_eoi\": %s,\n"
             "  \"ivt8\": {\"segment\": %u, \"offset\": %u, \"is_bios\": %s},\n"
             "  \"pit0_divisor\": %u,\n"
             "  \"port61\": %u,\n"
             "  \"sb_speaker\": %s,\n"
             "  \"sb_mixer_0e\": %u,\n"
             "  \"sb_vector_restored\": %s,\n"
             "  \"dma1_masked\": %s,\n"
             "  \"dos_free_paragraphs\": %u,\n"
             "  \"dos_blocks_left\": %d,\n"
             "  \"exit\": \"%s\",\n"
             "  \"simulated_seconds\": %.6f,\n"
             "  \"timer_interrupts\": %llu,\n"
             "  \"retraces\": %llu,\n"
             "  \"samples_out\": %llu,\n"
             "  \"rows\": %llu\n"
             "}\n",
             h.video_mode, h.pic_mask, h.pic_auto_eoi ? "true" : "false", ivt8.segment, ivt8.offset,
             ivt8_is_bios ? "true" : "false", h.pit0_divisor, h.port61, h.card_speaker ? "true" : "false",
             h.card_mixer_0e, sb_vector_restored ? "true" : "false", h.dma1_masked ? "true" : "false",
             h.dos_free_paragraphs, h.dos_blocks_left, exit_word(stop.reason), to_seconds(pc.now()),
             static_cast<unsigned long long>(pc.timer_interrupts()),
             static_cast<unsigned long long>(pc.vga().retraces),
             static_cast<unsigned long long>(player.samples_out), static_cast<unsigned long long>(player.rows));
    return text;
}

}  // namespace pc
