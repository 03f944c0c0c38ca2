#include "platform/pc/sound_blaster.h"

#include "platform/pc/pic.h"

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
}  // namespace

void SoundBlaster::connect(const Wiring& w) {
    for (uint16_t reg = 0; reg < 16; ++reg) {
        const uint16_t port = static_cast<uint16_t>(base_port + reg);
        if (decodes_read(port)) w.bus.answer(port, *this, Bus::Access::reads);
        if (decodes_write(port)) w.bus.answer(port, *this, Bus::Access::writes);
    }
    events_ = &w.events;
    slot_ = w.events.add(*this);
    clock_ = &w.clock;
    dma_ = &w.dma.channels[dma_channel];
    memory_ = w.memory.bytes.data();
    recorder_ = &w.recorder;
    pic_ = &w.pic;
    recorder_source = w.recorder.add_source(Output::card_dac);
    fetch_moved();
}

void SoundBlaster::end_transfer() {
    next_fetch = kNever;
    // The line is edge-triggered at the 8259A: while it is still up nothing new is seen.
    if (!interrupt_pending) pic_->raise(irq_line);
    interrupt_pending = true;
}

bool SoundBlaster::decodes_read(uint16_t port) const {
    const uint16_t reg = static_cast<uint16_t>(port - base_port);
    return reg == kMixerDataPort || reg == kReadDataPort || reg == kWritePort || reg == kReadStatusPort;
}

bool SoundBlaster::decodes_write(uint16_t port) const {
    const uint16_t reg = static_cast<uint16_t>(port - base_port);
    return reg == kMixerIndexPort || reg == kMixerDataPort || reg == kResetPort || reg == kWritePort;
}

uint8_t SoundBlaster::read(uint16_t port) {
    const Time now = *clock_;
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

void SoundBlaster::write(uint16_t port, uint8_t value) {
    const Time now = *clock_;
    switch (port - base_port) {
    case kResetPort:
        if (value & kResetLineBit) {
            reset(now);
        } else if (in_reset) {
            // The DSP starts up once the line falls, and then has its answer waiting.
            in_reset = false;
            waiting_byte = reset_answer;
            data_waiting = true;
            data_from = now + kResetAnswerTime;
        }
        break;
    case kWritePort:
        if (!in_reset) take_byte(value, now);
        break;
    case kMixerIndexPort: mixer_index = value; break;
    case kMixerDataPort:
        mixer[mixer_index] = value;
        // The output filter is analog: the recorder's stage for the card has it.
        if (mixer_index == kMixerOutputControl) recorder_->set_card_filter(!(value & kMixerFilterOffBit), now);
        break;
    default: break;
    }
    fetch_moved();  // a command may have started or a reset stopped a transfer
}

void SoundBlaster::reset(Time now) {
    // The reset stops the transfer and its requests, silences the speaker and drops whatever the
    // DSP was in the middle of; the mixer is a chip of its own and keeps its registers.
    const uint8_t before_left = driven_left();
    const uint8_t before_right = driven_right();
    in_reset = true;
    data_waiting = false;
    arguments_left = 0;
    busy_reads = 0;
    speaker_on = false;
    bytes_left = 0;
    next_fetch = kNever;
    interrupt_pending = false;
    next_is_right = false;
    left = right = kSilentByte;
    drive_changed(before_left, before_right, now);
}

void SoundBlaster::take_byte(uint8_t value, Time now) {
    busy_reads = kBusyReadsPerByte;
    if (arguments_left > 0) {
        arguments[arguments_of(command) - arguments_left] = value;
        if (--arguments_left == 0) run_command(now);
        return;
    }
    command = value;
    arguments_left = arguments_of(command);
    if (arguments_left == 0) run_command(now);
}

void SoundBlaster::run_command(Time now) {
    switch (command) {
    case kCommandSpeakerOn:
    case kCommandSpeakerOff: {
        const uint8_t before_left = driven_left();
        const uint8_t before_right = driven_right();
        speaker_on = command == kCommandSpeakerOn;
        drive_changed(before_left, before_right, now);
        break;
    }
    case kCommandTimeConstant:
        time_constant = arguments[0];
        period_ = sample_period();
        break;
    case kCommandSingleCycleOutput:
        bytes_left = (arguments[0] | (uint32_t{arguments[1]} << 8)) + 1;
        next_fetch = now + period_;
        break;
    default: break;  // commands this machine's programs never send
    }
}

}  // namespace pc
