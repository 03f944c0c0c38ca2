// A parallel port with the DAC box plugged into it: an 8-bit DAC on the data lines, which also
// works as a stereo DAC. As long as the strobe (control bit 0) has never been raised, the box
// plays the data lines on both sides; once it has, it is a stereo DAC whose strobe latches
// the data byte into a side: set latches the first side (left), cleared the second (right).
#pragma once

#include <cstdint>

#include "platform/pc/clock.h"
#include "platform/pc/recorder.h"

namespace pc {

struct ParallelPort {
    static constexpr uint8_t kStrobeBit = 0x01;
    static constexpr uint16_t kControlOffset = 2;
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

    void attach(uint16_t base_port, Recorder& recorder);
    bool decodes(uint16_t port) const { return base != 0 && (port == base || port == base + kControlOffset); }
    // Inline: the timer routine writes a data register for every output sample.
    void write(uint16_t port, uint8_t value, Time now, Recorder& recorder) {
        if (port == base) {
            data = value;
            if (!stereo) recorder.set_level(source, level(data), level(data), now);
            return;
        }
        write_control(value, now, recorder);
    }
    uint8_t read(uint16_t port) const { return port == base ? data : control; }

private:
    static int32_t level(uint8_t byte) { return (int32_t{byte} - 128) * kLevelPerStep; }
    void write_control(uint8_t value, Time now, Recorder& recorder);
    void drive(Time now, Recorder& recorder) const;
};

}  // namespace pc
