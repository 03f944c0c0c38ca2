// A parallel port with the DAC box plugged into it: an 8-bit DAC on the data lines, which also
// works as a stereo DAC. As long as the strobe (control bit 0) has never been raised, the box
// plays the data lines on both sides; once it has, it is a stereo DAC whose strobe latches
// the data byte into a side: set latches the first side (left), cleared the second (right).
//
// Two boxes on the two ports are two speakers: once both have been written to, the first
// port's is heard on the left and the second's on the right. A box alone is heard in the middle.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/inlining.h"
#include "platform/pc/recorder.h"
#include "src/machine/hardware.h"

namespace pc {

struct ParallelPort final : Chip {
    static constexpr uint8_t kStrobeBit = 0x01;
    static constexpr uint16_t kControlOffset = hw::kLptControlOffset;
    // One DAC step in PCM units: full scale is half the recorder's, so that two boxes and the
    // speaker together do not clip.
    static constexpr int32_t kLevelPerStep = 128;

    uint16_t base = 0;  // data register; 0: no port
    uint8_t data = 0x80;
    uint8_t control = 0x0C;  // as the BIOS leaves it: not initialising, printer selected
    bool stereo = false;
    uint8_t first_side = 0x80;
    uint8_t second_side = 0x80;
    int source = -1;

    // Puts the port on the bus at base_port, its DAC on a source of the recorder; a base of 0
    // leaves it off.
    void connect(uint16_t base_port, Bus& bus, const Time& clock, Recorder& recorder);
    // The other port's box, and which side each is heard on once both are in use.
    static void pair(ParallelPort& left, ParallelPort& right);
    bool decodes(uint16_t port) const { return base != 0 && (port == base || port == base + kControlOffset); }
    void write(uint16_t port, uint8_t value) override {
        if (port == base) return write_data(value);
        write_control(value);
    }
    // The data register: the DAC routes' timer routines write it for every output sample.
    // A box heard alone in the middle or on its side of a pair drives its level at once; a
    // stereo box waits for the strobe. A DAC fed silence or a held note is written the byte it
    // holds again and again, which moves no level: the recorder is not told.
    [[gnu::always_inline]] void write_data(uint8_t value) {
        const Wiring wiring = wiring_;
        if (wiring > Wiring::right_of_pair) return hold_lines(value);
        if (value == data) return;
        data = value;
        if (wiring == Wiring::alone) return recorder_->set_level(source, level(value), *clock_);
        drive_side_of_pair(wiring);
    }
    // The control register: the stereo DAC's routine writes it twice a sample, the strobe
    // set and then cleared, each latching the data lines into its side.
    ZYK_TWO_SIDED_DAC_STEP void write_control(uint8_t value) {
        control = value;
        if (value & kStrobeBit) {
            if (!stereo) return become_stereo();
            latch<0>(first_side);
        } else if (stereo) {
            latch<1>(second_side);
        }
    }
    uint8_t read(uint16_t port) override { return port == base ? data : control; }

private:
    // How the data lines are heard: alone on both sides, on one side of a pair (the other
    // side silent), through the stereo latches once the strobe has been raised, or not yet,
    // as they have never been written. The ways heard at once come first, so that one test
    // tells them from the others.
    enum class Wiring : uint8_t { alone, left_of_pair, right_of_pair, stereo, unused };

    static int32_t level(uint8_t byte) { return (int32_t{byte} - 128) * kLevelPerStep; }
    // New data lines of a box of a pair, on its side.
    ZYK_TWO_SIDED_DAC_STEP void drive_side_of_pair(Wiring wiring) {
        if (wiring == Wiring::left_of_pair) return drive_side<0>();
        drive_side<1>();
    }
    // Data lines that are not heard at once: a stereo box's, which the strobe latches, or
    // those of a box not written before, which the first write may pair.
    ZYK_TWO_SIDED_DAC_STEP void hold_lines(uint8_t value) {
        data = value;
        if (wiring_ == Wiring::unused) begin_use();
    }
    // The data lines on one side, the other held: a box of a pair, or a stereo latch.
    template <int kSide>
    ZYK_TWO_SIDED_DAC_STEP void drive_side() {
        recorder_->set_side<kSide>(source, level(data), *clock_);
    }
    // A latch that takes the byte it holds moves no level either.
    template <int kSide>
    [[gnu::always_inline]] void latch(uint8_t& side) {
        if (side == data) return;
        side = data;
        drive_side<kSide>();
    }
    // The first write of the data lines, which may make the box one of a pair.
    void begin_use();
    // The first raised strobe, which makes the box a stereo DAC: the data lines latched into
    // the first side, and both sides heard.
    void become_stereo();
    // Both sides as the box is heard now.
    void drive() const;
    // How a box whose data lines have been written is heard.
    Wiring heard_in_use() const;
    bool in_use() const { return wiring_ != Wiring::unused; }

    const Time* clock_ = nullptr;
    Recorder* recorder_ = nullptr;
    ParallelPort* partner_ = nullptr;
    bool heard_left_ = true;  // the side this box takes when paired
    Wiring wiring_ = Wiring::unused;
};

}  // namespace pc
