#include "platform/pc/report.h"

#include <cstdio>

namespace pc {

std::string report_json(Pc& pc, const Stop& stop, const PlayerCounts& player) {
    const machine::FarPtr ivt8 = pc.ivt(8);
    const bool ivt8_is_bios = same_address(ivt8, Bios::kTimerRoutine);
    const uint8_t sb_vector = static_cast<uint8_t>(pc.config().sb_irq + 8);
    const machine::FarPtr sb_routine = pc.ivt(sb_vector);
    const bool sb_vector_restored = sb_routine.segment == Bios::kIrqRoutine.segment && sb_routine.offset == Bios::kIrqRoutine.offset;
    const SoundBlaster& card = pc.sound_blaster();
    // A broken arena has no largest block; the report still says how the run ended.
    uint16_t largest_free = 0;
    try {
        largest_free = pc.dos().largest_free_block();
    } catch (const Stop&) {
    }
    char text[1024];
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
             pc.vga().mode, pc.pic().imr, pc.pic().auto_eoi ? "true" : "false", ivt8.segment, ivt8.offset,
             ivt8_is_bios ? "true" : "false", pc.pit().divisor(0), pc.port_b(), card.speaker_on ? "true" : "false",
             card.mixer[SoundBlaster::kMixerOutputControl], sb_vector_restored ? "true" : "false",
             pc.dma().channels[1].masked ? "true" : "false", largest_free,
             pc.dos().blocks_left_at_exit(), exit_word(stop.reason), to_seconds(pc.now()),
             static_cast<unsigned long long>(pc.timer_interrupts()),
             static_cast<unsigned long long>(pc.vga().retraces),
             static_cast<unsigned long long>(player.samples_out), static_cast<unsigned long long>(player.rows));
    return text;
}

}  // namespace pc
