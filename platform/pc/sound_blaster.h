// A Sound Blaster Pro, which also answers as a plain Sound Blaster: the DSP with its reset
// handshake, its write-status and read-status ports, the commands for the speaker, the time
// constant and 8-bit single-cycle DMA output, its interrupt at the end of each transfer, and the
// mixer's output control register 0x0E with its stereo bit. Ports are given relative to the
// card's base. The DSP's output is an 8-bit DAC per side that holds the last byte it played.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/dma.h"
#include "platform/pc/events.h"
#include "platform/pc/memory.h"
#include "platform/pc/recorder.h"
#include "src/machine/hardware.h"

namespace pc {

class Pic;

// The schedule calls take_event for every byte the card plays, the bus calls read and write a
// few times a transfer: EventSource comes first, so that the schedule's call needs no thunk.
struct SoundBlaster final : EventSource, Chip {
    static constexpr uint16_t kMixerIndexPort = hw::kSbMixerIndexOffset;
    static constexpr uint16_t kMixerDataPort = hw::kSbMixerDataOffset;
    static constexpr uint16_t kResetPort = hw::kSbResetOffset;
    static constexpr uint16_t kReadDataPort = hw::kSbReadDataOffset;
    static constexpr uint16_t kWritePort = hw::kSbWriteOffset;
    static constexpr uint16_t kReadStatusPort = hw::kSbReadStatusOffset;
    static constexpr uint8_t kStatusBit = 0x80;       // 0xC: busy; 0xE: a byte is waiting
    // The DAC's centre: what it holds after a reset and drives while the speaker is off.
    static constexpr uint8_t kSilentByte = 0x80;
    static constexpr uint8_t kResetAnswer = hw::kSbResetAnswer;

    static constexpr uint8_t kCommandSpeakerOn = 0xD1;
    static constexpr uint8_t kCommandSpeakerOff = 0xD3;
    static constexpr uint8_t kCommandTimeConstant = 0x40;
    static constexpr uint8_t kCommandSingleCycleOutput = 0x14;

    static constexpr uint8_t kMixerOutputControl = hw::kSbMixerOutputControl;
    static constexpr uint8_t kMixerStereoBit = 0x02;
    static constexpr uint8_t kMixerFilterOffBit = 0x20;

    // After the reset line falls the DSP needs this long before its 0xAA is waiting. A real one
    // takes some tens of microseconds; a driver that waits about 100 microseconds always sees it.
    static constexpr Time kResetAnswerTime = 30 * kMicrosecond;
    // After taking a byte the DSP reports busy for this many reads of the write status. It is a
    // count of reads, not a time, because interrupt routines take no simulated time here and the
    // interrupt routine writes three bytes in a row.
    static constexpr uint8_t kBusyReadsPerByte = 2;

    // The jumpers.
    uint16_t base_port = 0x220;
    uint8_t irq_line = 7;
    uint8_t dma_channel = 1;
    // How this card differs from a good one: the byte its DSP answers a reset with, and a DSP
    // that never takes another byte.
    uint8_t reset_answer = kResetAnswer;
    bool stuck_busy = false;

    // The DSP.
    bool in_reset = false;
    uint8_t read_data = 0xFF;       // what the data port shows: the last byte read out
    uint8_t waiting_byte = 0;
    bool data_waiting = false;
    Time data_from = 0;             // a waiting byte shows only from then on
    uint8_t command = 0;            // the command whose argument bytes are being taken
    uint8_t arguments_left = 0;
    uint8_t arguments[2] = {};
    uint8_t busy_reads = 0;
    uint8_t time_constant = 0;      // the sample period is 256 - time_constant microseconds
    bool speaker_on = false;
    uint32_t bytes_left = 0;        // of the running transfer; 0: none runs
    Time next_fetch = kNever;
    bool interrupt_pending = false;  // the line is up until the read of 0xE
    bool next_is_right = false;      // stereo: the side the next fetched byte goes to
    uint8_t left = kSilentByte;      // the byte each side's DAC holds
    uint8_t right = kSilentByte;
    uint64_t bytes_played = 0;

    // The mixer.
    uint8_t mixer_index = 0;
    uint8_t mixer[256] = {};

    int recorder_source = -1;

    // What the card is wired to: its DMA channel reads memory, its DACs drive a source of the
    // recorder, its interrupt line goes to the controller.
    struct Wiring {
        Bus& bus;
        Events& events;
        const Time& clock;
        Dma& dma;
        const Memory& memory;
        Recorder& recorder;
        Pic& pic;
    };
    // Puts the card on the bus at base_port; a machine without a card leaves it off.
    void connect(const Wiring& wiring);
    // The registers the card answers at: it leaves the rest of its 16 ports to others.
    bool decodes_read(uint16_t port) const;
    bool decodes_write(uint16_t port) const;
    uint8_t read(uint16_t port) override;
    void write(uint16_t port, uint8_t value) override;
    Time sample_period() const { return static_cast<Time>(256 - time_constant) * kMicrosecond; }
    bool stereo() const { return mixer[kMixerOutputControl] & kMixerStereoBit; }

    // Every fetch due by now: the DSP asks its DMA channel for a byte and plays it; after the
    // transfer's last byte the card raises its interrupt line.
    void take_event() override {
        // The schedule calls it when the fetch is due, so there is at least one.
        Time next = next_fetch;
        do {
            next = fetch(next);
        } while (next <= *clock_);
        events_->set(slot_, next);
    }
    // A run of timer edges takes the card's fetches itself, each at its own moment between two
    // edges (Pc::take_timer_run): while it lasts, the card's entry in the schedule stands at
    // `run_end`, past every edge the run takes and no later than any other event, so that
    // neither the edges nor the fetches change the schedule's order. The run gives the entry
    // its next fetch back as it ends (a run that a Stop ends leaves the machine stopped). For
    // the run's fetches the card borrows its channel's cycle, where the channel has one to
    // lend (DmaChannel::lend_cycle), and gives it back as the run ends.
    void hold_for_run(Time run_end) {
        events_->set(slot_, run_end);
        dma_->lend_cycle(memory_);
    }
    void end_of_run() {
        dma_->take_back_cycle();
        fetch_moved();
    }
    // The fetch due at `at`, taken by a run that holds the card's entry: returns when the next
    // is due, or kNever after the transfer's last byte, whose interrupt may have ended the run.
    [[gnu::always_inline]] Time take_fetch_of_run(Time at) { return fetch(at); }
    // When the next fetch is due, if it is the schedule's second event: a run of timer edges
    // takes the fetches between its edges (Pc::take_timer_edges). kNever otherwise, and for a
    // card off the bus, which never fetches.
    Time fetch_due_second(const Events& events) const {
        return next_fetch != kNever && events.second_slot() == slot_ ? next_fetch : kNever;
    }

private:
    // The fetch due at `at`; returns when the next is due, as next_fetch says. Inline in both
    // compilers, the recorder's step with it: a run of timer edges takes the card's fetches
    // among them. A stereo byte goes to one side only, and a byte that leaves its DAC as it
    // was changes nothing, for the card or the recorder; while the speaker is off the DACs
    // drive the centre, which the recorder was told as it went off.
    [[gnu::always_inline]] Time fetch(Time at) {
        const Time following = at + period_;
        next_fetch = following;
        // A masked or unready channel leaves the request standing: the DSP tries again a
        // sample later.
        uint8_t byte;
        if (!dma_->serve(memory_, byte)) return following;
        ++bytes_played;
        if (!stereo()) {
            if (byte != left || byte != right) {
                left = right = byte;
                if (speaker_on) recorder_->set_level(recorder_source, kLevels[byte], at);
            }
        } else if (next_is_right) {
            next_is_right = false;
            if (byte != right) {
                right = byte;
                if (speaker_on) recorder_->set_side<1>(recorder_source, kLevels[byte], at);
            }
        } else {
            next_is_right = true;
            if (byte != left) {
                left = byte;
                if (speaker_on) recorder_->set_side<0>(recorder_source, kLevels[byte], at);
            }
        }
        if (--bytes_left != 0) return following;
        end_transfer();
        return kNever;
    }
    void end_transfer();
    void reset(Time now);
    void take_byte(uint8_t value, Time now);
    void run_command(Time now);
    // What the DACs drive: the bytes they hold while the speaker is on, else the centre.
    uint8_t driven_left() const { return speaker_on ? left : kSilentByte; }
    uint8_t driven_right() const { return speaker_on ? right : kSilentByte; }
    // A command changed the speaker or the bytes the DACs hold: the recorder hears what they
    // drive now where it differs from `before_left` and `before_right`, what they drove.
    void drive_changed(uint8_t before_left, uint8_t before_right, Time at) {
        const uint8_t l = driven_left();
        const uint8_t r = driven_right();
        if (l != before_left || r != before_right) recorder_->set_level(recorder_source, kLevels[l], kLevels[r], at);
    }
    void fetch_moved() {
        if (events_) events_->set(slot_, next_fetch);
    }

    // The 8-bit DAC values, 128 the centre, as levels of the recorder's full scale.
    static constexpr std::array<int32_t, 256> kLevels = [] {
        std::array<int32_t, 256> levels{};
        for (int byte = 0; byte < 256; ++byte) levels[byte] = (byte - 128) * 32767 / 128;
        return levels;
    }();
    Events* events_ = nullptr;
    int slot_ = 0;
    const Time* clock_ = nullptr;
    DmaChannel* dma_ = nullptr;  // the channel of the jumper
    const uint8_t* memory_ = nullptr;  // the first megabyte's bytes, which the channel reads
    Recorder* recorder_ = nullptr;
    Pic* pic_ = nullptr;
    Time period_ = sample_period();  // of the time constant, from one fetch to the next
};

}  // namespace pc
