#include "platform/native/song_pass.h"

namespace native {

namespace {

constexpr uint8_t kStartSpeed = 6;
constexpr double kStartTicksPerSecond = 50;

}  // namespace

bool ends_pattern(uint16_t row, const PatternCell (&cells)[kChannels]) {
    if (row == kRowsPerPattern - 1) return true;
    for (const PatternCell& cell : cells) {
        if (cell.effect == kPositionJump || cell.effect == kPatternBreak) return true;
    }
    return false;
}

uint16_t next_entry(uint16_t order_pos, uint8_t song_length) {
    const uint16_t played = song_length > kOrderEntries ? kOrderEntries : song_length;
    return (order_pos & 0xFF) >= played ? 0 : order_pos;
}

// The same walk as the sequencer's, with its quirks: a jump or a break takes effect after the
// row, of two the later channel's wins, a jump beyond the song goes to entry 0, a break beyond
// row 63 starts at row 0. Every other step goes to a later entry, so the walk ends within 128
// patterns.
SongPass walk_pass(const SongLayout& song) {
    SongPass pass;
    uint16_t order_pos = 1, row_in_pattern = 0, break_row = 0;
    uint16_t row_ptr = static_cast<uint16_t>(kPatternBytes * song.orders[0]);
    uint16_t current = 0;
    uint8_t speed = kStartSpeed, tempo = 0;
    for (;;) {
        if (row_in_pattern == kRowsPerPattern) {
            const uint16_t entry = next_entry(order_pos, song.song_length);
            if (entry <= current) break;  // the song starts over, or jumped back
            order_pos = static_cast<uint16_t>(entry + 1);
            current = entry;
            row_ptr = static_cast<uint16_t>(kPatternBytes * song.orders[entry] + kRowBytes * break_row);
            row_in_pattern = break_row;
            break_row = 0;
        }
        ++row_in_pattern;
        for (uint16_t c = 0; c < kChannels; ++c) {
            const PatternCell cell = song.cell(static_cast<uint16_t>(row_ptr + kCellBytes * c));
            if (cell.effect != kArpeggio || cell.param != 0) pass.effects_used |= static_cast<uint16_t>(1u << cell.effect);
            if (cell.effect == kPositionJump) {
                order_pos = cell.param;
                row_in_pattern = kRowsPerPattern;
            } else if (cell.effect == kPatternBreak) {
                break_row = cell.param < kRowsPerPattern ? cell.param : 0;
                row_in_pattern = kRowsPerPattern;
            } else if (cell.effect == kSetSpeed && cell.param != 0) {
                if (cell.param < kFirstTempoParam) speed = static_cast<uint8_t>(cell.param);
                else tempo = static_cast<uint8_t>(cell.param);
            }
        }
        pass.rows.push_back({static_cast<uint8_t>(current), static_cast<uint8_t>(row_ptr / kPatternBytes),
                             static_cast<uint8_t>(row_ptr % kPatternBytes / kRowBytes), speed, tempo});
        row_ptr = static_cast<uint16_t>(row_ptr + kRowBytes);
    }
    return pass;
}

double pass_seconds(const SongPass& pass) {
    double seconds = 0;
    for (const PassRow& row : pass.rows) {
        const double ticks_per_second = row.tempo == 0 ? kStartTicksPerSecond : row.tempo * 24.0 / 60.0;
        seconds += row.speed / ticks_per_second;
    }
    return seconds;
}

uint64_t pass_samples(const SongPass& pass, uint16_t output_rate) {
    uint64_t samples = 0;
    for (const PassRow& row : pass.rows) {
        const uint32_t per_tick = row.tempo == 0 ? output_rate / 50u : uint32_t{output_rate} * 60u / (row.tempo * 24u);
        samples += uint64_t{row.speed} * static_cast<uint16_t>(per_tick);
    }
    return samples;
}

}  // namespace native
