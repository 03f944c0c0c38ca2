#include "platform/pc/sound_blaster.h"

namespace pc {

namespace {
constexpr uint8_t kResetLineBit = 0x01;
// The bits of the status ports that nothing drives read back as set.
constexpr uint8_t kUndrivenBits = 0x7F;

uint8_t arguments_of(uint8_t command) {
    switch (command) {
    case SoundBlaster::kCommandTimeConstant: return 1;
    case SoundBlaster::kCommandSingleCycleOutput: return 2;  // length - 1, low byte first
    default: return 0;
    }
}

// An 8-bit DAC value, 128 the centre, as a level of the recorder's full scale.
int32_t level(uint8_t byte) { return (static_cast<int32_t>(byte) - 128) * 32767 / 128; }
}  // namespace

bool SoundBlaster::decodes_read(uint16_t port) const {
    const uint16_t reg = static_cast<uint16_t>(port - base_port);
    return reg == kMixerDataPort || reg == kReadDataPort || reg == kWritePort || reg == kReadStatusPort;
}

bool SoundBlaster::decodes_write(uint16_t port) const {
    const uint16_t reg = static_cast<uint16_t>(port - base_port);
    return reg == kMixerIndexPort || reg == kMixerDataPort || reg == kResetPort || reg == kWritePort;
}

uint8_t SoundBlaster::read(uint16_t port, Time now) {
    switch (port - base_port) {
    case kReadDataPort:
        if (data_waiting && now >= data_from) {
            read_data = waiting_byte;
            data_waiting = false;
        }
        return read_data;
    case kWritePort: {
        bool busy = stuck_busy || in_reset || (data_waiting && now < data_from);
        if (busy_reads > 0) {
            --busy_reads;
            busy = true;
        }
        return static_cast<uint8_t>(kUndrivenBits | (busy ? kStatusBit : 0));
    }
    case kReadStatusPort:
        interrupt_pending = false;
        return static_cast<uint8_t>(kUndrivenBits | (data_waiting && now >= data_from ? kStatusBit : 0));
    case kMixerDataPort: return mixer[mixer_index];
    default: return 0xFF;
    }
}

void SoundBlaster::write(uint16_t port, uint8_t value, Time now, Recorder& recorder) {
    switch (port - base_port) {
    case kResetPort:
        if (value & kResetLineBit) {
            reset(now, recorder);
        } else if (in_reset) {
            // The DSP starts up once the line falls, and then has its answer waiting.
            in_reset = false;
            waiting_byte = reset_answer;
            data_waiting = true;
            data_from = now + kResetAnswerTime;
        }
        break;
    case kWritePort:
        if (!in_reset) take_byte(value, now, recorder);
        break;
    case kMixerIndexPort: mixer_index = value; break;
    case kMixerDataPort: mixer[mixer_index] = value; break;
    default: break;
    }
}

void SoundBlaster::reset(Time now, Recorder& recorder) {
    // The reset stops the transfer and its requests, silences the speaker and drops whatever the
    // DSP was in the middle of; the mixer is a chip of its own and keeps its registers.
    in_reset = true;
    data_waiting = false;
    arguments_left = 0;
    busy_reads = 0;
    speaker_on = false;
    bytes_left = 0;
    next_fetch = kNever;
    interrupt_pending = false;
    next_is_right = false;
    left = right = 0x80;
    drive(now, recorder);
}

void SoundBlaster::take_byte(uint8_t value, Time now, Recorder& recorder) {
    busy_reads = kBusyReadsPerByte;
    if (arguments_left > 0) {
        arguments[arguments_of(command) - arguments_left] = value;
        if (--arguments_left == 0) run_command(now, recorder);
        return;
    }
    command = value;
    arguments_left = arguments_of(command);
    if (arguments_left == 0) run_command(now, recorder);
}

void SoundBlaster::run_command(Time now, Recorder& recorder) {
    switch (command) {
    case kCommandSpeakerOn:
        speaker_on = true;
        drive(now, recorder);
        break;
    case kCommandSpeakerOff:
        speaker_on = false;
        drive(now, recorder);
        break;
    case kCommandTimeConstant: time_constant = arguments[0]; break;
    case kCommandSingleCycleOutput:
        bytes_left = (arguments[0] | (uint32_t{arguments[1]} << 8)) + 1;
        next_fetch = now + sample_period();
        break;
    default: break;  // commands this machine's programs never send
    }
}

bool SoundBlaster::fetch_due(Dma& dma, const Memory& memory, Recorder& recorder) {
    const Time at = next_fetch;
    next_fetch += sample_period();
    // A masked or unready channel leaves the request standing: the DSP tries again a sample later.
    const std::optional<uint8_t> byte = dma.fetch(dma_channel, memory);
    if (!byte) return false;
    if (!stereo()) {
        left = right = *byte;
    } else {
        (next_is_right ? right : left) = *byte;
        next_is_right = !next_is_right;
    }
    ++bytes_played;
    drive(at, recorder);
    if (--bytes_left > 0) return false;
    next_fetch = kNever;
    // The line is edge-triggered at the 8259A: while it is still up nothing new is seen.
    const bool rises = !interrupt_pending;
    interrupt_pending = true;
    return rises;
}

void SoundBlaster::drive(Time at, Recorder& recorder) const {
    if (recorder_source < 0) return;
    if (!speaker_on) {
        recorder.set_level(recorder_source, 0, 0, at);
        return;
    }
    recorder.set_level(recorder_source, level(left), level(right), at);
}

}  // namespace pc
