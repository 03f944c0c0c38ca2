#include "engine/voice.h"

namespace player {

namespace {

constexpr VoiceSlot kSilentVoice = {0, 0, 0, 0, 0, VolumeTable.row[0], machine::kNoBlock};

}  // namespace

// At program start no voice has a sample block and every volume row is 0.
VoiceSlot Voices[kChannels] = {kSilentVoice, kSilentVoice, kSilentVoice, kSilentVoice};
VoiceMotion Motion = {};

void reset_voices() {
    for (VoiceSlot& voice : Voices) voice = kSilentVoice;
    Motion = VoiceMotion{};
}

void set_sample_block(VoiceSlot& voice, uint16_t segment) {
    voice.sample_block = segment;
    voice.sample_bytes = segment != 0 ? machine::far_block(segment) : machine::kNoBlock;
    voice.levels = VolumeTable.row[segment != 0 ? voice.volume_row : 0];
}

void set_volume_row(VoiceSlot& voice, uint16_t row) {
    voice.volume_row = row;
    voice.levels = VolumeTable.row[voice.sample_block != 0 ? row : 0];
}

}  // namespace player
