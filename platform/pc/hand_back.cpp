/*
 * Copies the state of the virtual PC's chips, vectors and DOS arena into a plain record, then
 * compares two such records field by field. Each value is turned into text first, and that text
 * both decides most differences and is what the report shows. differences() does the comparing;
 * differing_fields() and describe() only reshape its result.
 */
#include "platform/pc/hand_back.h"

#include <cstdio>

#include "platform/pc/pc.h"

namespace pc {

HandBack take_hand_back(Pc& pc) {
    HandBack h;
    for (int i = 0; i < 8; ++i) h.line_vectors[i] = pc.ivt(static_cast<uint8_t>(HandBack::kFirstVector + i));
    h.card_line = pc.config().sb_irq;
    h.pit0_divisor = pc.pit().divisor(0);
    h.pit0_mode = pc.pit().channels[0].mode;
    h.pic_mask = pc.pic().imr();
    h.pic_auto_eoi = pc.pic().auto_eoi();
    h.pic_vector_base = pc.pic().vector_base();
    h.pic_in_service = pc.pic().isr();
    h.port61 = pc.port_b();
    h.video_mode = pc.vga().mode;
    h.card_speaker = pc.sound_blaster().speaker_on;
    h.card_mixer_0e = pc.sound_blaster().mixer[SoundBlaster::kMixerOutputControl];
    h.dma1_masked = pc.dma().channels[1].masked();
    // Reading the arena can throw Stop, which must not escape: the rest of the record is still
    // wanted. dos_free_paragraphs then keeps its 0.
    try {
        const uint16_t program = pc.dos().prefix_segment();
        for (const Dos::Block& block : pc.dos().blocks()) {
            // The block that starts at the prefix segment is the program's own and is passed over.
            if (block.owner == program && block.segment != program) h.taken_blocks.push_back(block);
        }
        h.dos_free_paragraphs = pc.dos().largest_free_block();
    } catch (const Stop&) {
        h.arena_intact = false;
        // Blocks gathered before the throw are dropped, so a broken arena never carries half a
        // list.
        h.taken_blocks.clear();
    }
    h.dos_blocks_left = pc.dos().blocks_left_at_exit();
    return h;
}

namespace {

std::string hex(unsigned value, int digits) {
    char text[16];
    // The width is a minimum: 8 with two digits gives "08", while a wider value is printed whole.
    snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string far(machine::FarPtr p) { return hex(p.segment, 4) + ":" + hex(p.offset, 4); }

// A block reads segment+paragraphs/owner, so 10h paragraphs at 1234h owned by 0901h give
// "1234+0010/0901". Two broken arenas give the same text and so count as equal.
std::string blocks(const HandBack& h) {
    if (!h.arena_intact) return "broken";
    std::string text;
    for (const Dos::Block& b : h.taken_blocks) {
        if (!text.empty()) text += " ";
        text += hex(b.segment, 4) + "+" + hex(b.paragraphs, 4) + "/" + hex(b.owner, 4);
    }
    return text;
}

}  // namespace

// The order of the checks is the order of the result. card_line is not compared, nor is
// dos_free_paragraphs.
std::vector<Difference> differences(const HandBack& a, const HandBack& b) {
    std::vector<Difference> found;
    const auto compare = [&found](const char* field, const std::string& before, const std::string& after) {
        if (before != after) found.push_back({field, before, after});
    };
    const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    for (int i = 0; i < 8; ++i) {
        // One digit is enough, as the vectors run from 8 to F: i = 7 gives "ivtF".
        const std::string field = "ivt" + hex(HandBack::kFirstVector + i, 1);
        // same_address decides here, not the text, so the vectors bypass compare.
        if (!same_address(a.line_vectors[i], b.line_vectors[i])) {
            found.push_back({field, far(a.line_vectors[i]), far(b.line_vectors[i])});
        }
    }
    compare("pit0_divisor", std::to_string(a.pit0_divisor), std::to_string(b.pit0_divisor));
    compare("pit0_mode", std::to_string(a.pit0_mode), std::to_string(b.pit0_mode));
    compare("pic_mask", hex(a.pic_mask, 2), hex(b.pic_mask, 2));
    compare("pic_auto_eoi", flag(a.pic_auto_eoi), flag(b.pic_auto_eoi));
    compare("pic_vector_base", hex(a.pic_vector_base, 2), hex(b.pic_vector_base, 2));
    compare("pic_in_service", hex(a.pic_in_service, 2), hex(b.pic_in_service, 2));
    compare("port61", hex(a.port61, 2), hex(b.port61, 2));
    compare("video_mode", hex(a.video_mode, 2), hex(b.video_mode, 2));
    compare("sb_speaker", flag(a.card_speaker), flag(b.card_speaker));
    compare("sb_mixer_0e", hex(a.card_mixer_0e, 2), hex(b.card_mixer_0e, 2));
    compare("dma1_masked", flag(a.dma1_masked), flag(b.dma1_masked));
    compare("dos_blocks_taken", blocks(a), blocks(b));
    compare("dos_blocks_left", std::to_string(a.dos_blocks_left), std::to_string(b.dos_blocks_left));
    return found;
}

std::vector<std::string> differing_fields(const HandBack& before, const HandBack& after) {
    std::vector<std::string> fields;
    for (const Difference& d : differences(before, after)) fields.push_back(d.field);
    return fields;
}

std::string describe(const std::vector<Difference>& differences) {
    std::string text;
    for (const Difference& d : differences) {
        if (!text.empty()) text += ", ";
        text += d.field + ": " + d.before + " -> " + d.after;
    }
    return text;
}

}  // namespace pc
