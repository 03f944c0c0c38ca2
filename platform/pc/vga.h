// The VGA as far as the intro drives it: the DAC (palette) with its auto-advancing indices,
// input status 1 with the vertical retrace at 70 Hz, the CRTC registers (the maximum scan line
// decides the text cell height), and what a monitor shows in text mode 3 and in mode 0x13.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/memory.h"

namespace pc {

// One picture as the monitor shows it, 8-bit RGB, row by row.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    std::array<uint8_t, 3> pixel(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

struct Vga {
    static constexpr uint16_t kDacReadIndexPort = 0x3C7;
    static constexpr uint16_t kDacWriteIndexPort = 0x3C8;
    static constexpr uint16_t kDacDataPort = 0x3C9;
    static constexpr uint16_t kCrtcIndexPort = 0x3D4;
    static constexpr uint16_t kCrtcDataPort = 0x3D5;
    static constexpr uint16_t kInputStatus1Port = 0x3DA;
    static constexpr uint8_t kRetraceBit = 0x08;
    static constexpr uint8_t kDisplayDisabledBit = 0x01;
    static constexpr uint8_t kMaxScanLine = 9;

    // 70 frames a second; the vertical retrace starts each frame and lasts two of its 449 lines.
    static constexpr Time kFramePeriod = kSecond / 70;
    static constexpr Time kRetraceLength = kFramePeriod * 2 / 449;

    uint8_t mode = 3;
    std::array<uint8_t, 768> dac{};  // 6-bit red, green, blue per entry
    uint8_t dac_write_index = 0;
    uint8_t dac_read_index = 0;
    int dac_write_component = 0;
    int dac_read_component = 0;
    uint8_t crtc_index = 0;
    std::array<uint8_t, 25> crtc{};
    uint64_t retraces = 0;

    // The BIOS mode set: registers, palette and video memory as the mode starts.
    void set_mode(uint8_t new_mode, Memory& memory);
    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port, Time now);
    // Retrace k starts at k frame periods, k = 1, 2, ...
    static bool in_retrace(Time now) { return now >= kFramePeriod && now % kFramePeriod < kRetraceLength; }
    int text_cell_height() const { return (crtc[kMaxScanLine] & 0x1F) + 1; }
    // The text screen at 720 x 400 (9-dot cells, the cell height from the CRTC), or mode 0x13
    // at 320 x 200 through the DAC.
    Frame render(const Memory& memory, const uint8_t* font) const;
};

}  // namespace pc
