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
    bool in_use = false;  // the data lines have been written
    // How much of the data lines' level each side hears: both while the box is alone.
    int32_t left_share = 1;
    int32_t right_share = 1;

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
    // The data register: the timer routine writes it for every output sample, most often to
    // a box heard alone in the middle, which takes one test.
    void write_data(uint8_t value) {
        data = value;
        if (alone_) return recorder_->set_level(source, level(value), *clock_);
        write_data_shared();
    }
    uint8_t read(uint16_t port) override { return port == base ? data : control; }

private:
    static int32_t level(uint8_t byte) { return (int32_t{byte} - 128) * kLevelPerStep; }
    // The data register's other cases: the first write, a paired box, a stereo one.
    void write_data_shared();
    void write_control(uint8_t value);
    void drive() const;
    void begin_use();

    const Time* clock_ = nullptr;
    Recorder* recorder_ = nullptr;
    ParallelPort* partner_ = nullptr;
    bool heard_left_ = true;  // the side this box takes when paired
    bool alone_ = false;      // in use, not stereo and heard on both sides
};

}  // namespace pc
