#include "platform/native/player_watch.h"

#include <cstdio>

#include "src/engine/mixer.h"
#include "src/engine/sequencer.h"
#include "src/module/module.h"

namespace native {

PlayerWatch::PlayerWatch(pc::Pc& machine, OutputFile* trace) : machine_(machine), trace_(trace) {
    if (trace_) trace_->write("# sample order_pos pattern row | per channel: period instrument volume effect param\n");
}

void PlayerWatch::served() {
    ++counts_.samples_out;
    // Interrupt routines take no simulated time here, so no entry ever nests inside the tick
    // work: an entry ran a row exactly when it left both countdowns freshly reloaded.
    if (sample_countdown != samples_per_tick || tick_countdown != speed) return;
    ++counts_.rows;
    if (trace_ && trace_->error().empty()) write_row();
}

void PlayerWatch::write_row() {
    const uint16_t row_start = static_cast<uint16_t>(row_ptr - kRowBytes);
    char line[160];
    int length = std::snprintf(line, sizeof line, "%llu %u %u %u", static_cast<unsigned long long>(counts_.samples_out),
                               order_pos, row_start / kPatternBytes, row_start % kPatternBytes / kRowBytes);
    const pc::Memory& memory = machine_.memory();
    for (uint16_t c = 0; c < kChannels; ++c) {
        const uint32_t cell = pc::linear(PatternMemory, static_cast<uint16_t>(row_start + kCellBytes * c));
        const uint8_t b0 = memory.read8(cell), b1 = memory.read8(cell + 1), b2 = memory.read8(cell + 2),
                      b3 = memory.read8(cell + 3);
        length += std::snprintf(line + length, sizeof line - length, " | %u %u %u %X %02X", (b0 & 0x0F) << 8 | b1,
                                (b0 & 0xF0) | b2 >> 4, ChannelState[c].volume, b2 & 0x0F, b3);
    }
    line[length++] = '\n';
    trace_->write({line, static_cast<size_t>(length)});
}

}  // namespace native
