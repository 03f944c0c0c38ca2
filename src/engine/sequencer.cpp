#include "engine/sequencer.h"

#include "engine/channel.h"
#include "engine/playback_settings.h"
#include "engine/tick_clock.h"
#include "engine/tick_effects.h"
#include "engine/voice.h"
#include "module/module.h"
#include "module/player_tables.h"

namespace player {

SongState Song = {0, 0, 0, 0, 0, 0, 0, 0};
uint16_t StartOrder = 0;

namespace {

constexpr uint16_t kStartSpeed = 6;
constexpr uint16_t kMaxVolume = 64;
constexpr uint16_t kLastSpeed = kFirstTempoParam - 1;

// The order list holds 128 entries; a longer song length would walk off it.
uint16_t played_orders() {
    const uint16_t length = ModuleHeader.song_length;
    return length > kOrderEntries ? kOrderEntries : length;
}

}  // namespace

uint16_t song_entries() {
    const uint16_t entries = played_orders();
    return entries == 0 ? 1 : entries;
}

void start_song(SongState& song, uint16_t start_order) {
    song.speed = kStartSpeed;
    song.break_row = 0;
    song.order_pos = 1;
    song.row_ptr = static_cast<uint16_t>(kPatternBytes * ModuleHeader.orders[0]);
    song.row_in_pattern = 0;
    if (start_order != 0) {
        song.order_pos = start_order;
        song.row_in_pattern = kPatternFinished;
    }
}

uint16_t start_next_pattern(SongState& song) {
    uint16_t i = song.order_pos;
    song.order_pos = static_cast<uint16_t>(song.order_pos + 1);
    if ((i & 0xFF) >= played_orders()) {
        song.order_pos = 1;
        i = 0;
    }
    song.row_ptr = static_cast<uint16_t>(kPatternBytes * ModuleHeader.orders[i] + kRowBytes * song.break_row);
    song.row_in_pattern = song.break_row;
    song.break_row = 0;
    return i;
}

uint16_t move_song(SongState& song, uint16_t effect, uint16_t param) {
    switch (effect) {
    case kPositionJump:
        song.order_pos = param;
        song.row_in_pattern = kPatternFinished;
        return 0;
    case kPatternBreak:
        // A pattern has rows 0..63; a break to a row beyond them starts the pattern at row 0.
        song.break_row = param < kRowsPerPattern ? param : 0;
        song.row_in_pattern = kPatternFinished;
        return 0;
    case kSetSpeed:
        if (param > kLastSpeed) return param;
        // The current row already lasts the new number of ticks.
        if (param != 0) {
            song.speed = param;
            song.tick_countdown = param;
        }
        return 0;
    default:
        return 0;
    }
}

uint16_t tick_samples(uint16_t output_rate, uint16_t tempo) {
    if (tempo == 0) return static_cast<uint16_t>(output_rate / kStartTicksPerSecond);
    return static_cast<uint16_t>(uint32_t{output_rate} * kSecondsPerMinute / ticks_per_minute(tempo));
}

namespace {

void take_instrument(uint16_t channel_index, uint16_t instrument) {
    // Numbers above 31 (a high nibble above 1 in the cell) name no instrument: the cell keeps
    // the one the channel has.
    if (instrument == 0 || instrument > kInstruments) return;
    const uint16_t i = static_cast<uint16_t>(instrument - 1);
    VoiceSlot& voice = Voices[channel_index];
    // Without a note the voice runs on at its position in the new sample, but a position
    // reached in a longer sample can lie far beyond a shorter one and its tail, outside its
    // block. Such a voice is put at the new sample's end (its loop end, if it has a loop) before
    // the block changes, so no nested sample reads past either block: without a loop it stops
    // at the next tick holding the last byte, with one it goes on at the loop start.
    const uint16_t new_length = InstrumentTables.sample_length[i];
    if (Motion.position(channel_index) > new_length) {
        const uint16_t loop_end = InstrumentTables.loop_end[i];
        Motion.set_position(channel_index, loop_end != kNoLoop ? loop_end : new_length);
    }
    voice.sample_length = new_length;
    set_sample_block(voice, InstrumentTables.sample_block[i]);
    voice.loop_length = InstrumentTables.loop_length[i];
    voice.loop_end = InstrumentTables.loop_end[i];
    const uint16_t volume = InstrumentTables.default_volume[i];
    ChannelState[channel_index].volume = volume > kMaxVolume ? kMaxVolume : volume;
}

void row_time_effect(uint16_t channel_index) {
    ChannelRecord& channel = ChannelState[channel_index];
    VoiceSlot& voice = Voices[channel_index];
    const uint16_t param = channel.param;
    switch (channel.effect) {
    case kArpeggio:
        // The pitch goes back to the channel's period: a vibrato or arpeggio offset ends.
        set_step(channel, channel.period);
        channel.arp_note[0] = NoteNumberTable[channel.period];
        channel.arp_note[1] = static_cast<uint16_t>(channel.arp_note[0] + (param >> 4));
        channel.arp_note[2] = static_cast<uint16_t>(channel.arp_note[0] + (param & 0x0F));
        break;
    case kSlideUp:
    case kSlideDown:
    case kTonePortamento:
        if (param != 0) channel.porta_speed = param;
        break;
    case kVibrato:
        if (param != 0) {
            channel.vib_cmd = param;
            channel.vib_pos = 0;
        }
        break;
    case kSampleOffset: {
        const uint16_t offset_bytes = static_cast<uint16_t>(param << 8);
        Motion.set_position(channel_index, offset_bytes < voice.sample_length ? offset_bytes : voice.sample_length);
        break;
    }
    case kSetVolume:
        channel.volume = param > kMaxVolume ? kMaxVolume : param;
        break;
    case kPositionJump:
    case kPatternBreak:
    case kSetSpeed:
        // A tempo starts a tick of its new length at once.
        if (const uint16_t tempo = move_song(Song, channel.effect, param); tempo != 0) {
            set_tick_length(tick_samples(Playback.output_rate, tempo));
        }
        break;
    default:
        break;
    }
}

void run_channel(uint16_t channel_index, const PatternCell& cell) {
    ChannelRecord& channel = ChannelState[channel_index];
    if (cell.period != 0) {
        if (cell.effect == kTonePortamento) {
            channel.porta_target = cell.period;
        } else {
            channel.period = cell.period;
            set_step(channel, cell.period);
            // The step goes to 0 before the position: a nested sample in between mixes the
            // start byte without moving; the real step follows with copy_steps.
            Motion.set_step(channel_index, 0, 0);
            Motion.set_position(channel_index, 0);
        }
    }
    channel.effect = cell.effect;
    channel.param = cell.param;
    take_instrument(channel_index, cell.instrument);
    row_time_effect(channel_index);
    apply_volume(channel_index);
}

}  // namespace

void reset_song() { Song = SongState{}; }

void reset_sequencer() {
    Song.tick_countdown = 1;
    end_tick_now();
    for (uint16_t voice = 0; voice < kChannels; ++voice) Motion.set_step(voice, 0, 0);
    for (VoiceSlot& voice : Voices) set_sample_block(voice, 0);
    start_song(Song, StartOrder);
}

void run_row() {
    Song.tick_countdown = Song.speed;
    if (Song.row_in_pattern == kPatternFinished) start_next_pattern(Song);
    Song.row_in_pattern = static_cast<uint16_t>(Song.row_in_pattern + 1);
    for (uint16_t c = 0; c < kChannels; ++c) {
        run_channel(c, read_pattern_cell(static_cast<uint16_t>(Song.row_ptr + kCellBytes * c)));
    }
    Song.row_ptr = static_cast<uint16_t>(Song.row_ptr + kRowBytes);
    ++Song.rows_read;
    Song.arp_phase = 0;
    copy_steps();
}

void run_tick() {
    Song.arp_phase = Song.arp_phase == 2 ? 0 : static_cast<uint16_t>(Song.arp_phase + 1);
    if (--Song.tick_countdown == 0) {
        run_row();
    } else {
        run_tick_effects(Song.arp_phase);
    }
}

}  // namespace player
