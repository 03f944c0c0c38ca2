// The VGA as far as the intro drives it: the DAC (palette) with its auto-advancing indices,
// input status 1 with the vertical retrace at 70 Hz, the CRTC registers (the maximum scan line
// decides the text cell height), and what a monitor shows in text mode 3 and in mode 0x13.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/events.h"
#include "platform/pc/memory.h"
#include "src/machine/hardware.h"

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

struct Vga final : Chip, EventSource {
    // The VGA decodes every port of its block; those it has no register at read 0xFF.
    static constexpr uint16_t kFirstPort = 0x3C0;
    static constexpr uint16_t kLastPort = 0x3DF;
    static constexpr uint16_t kDacReadIndexPort = hw::kDacReadIndexPort;
    static constexpr uint16_t kDacWriteIndexPort = hw::kDacWriteIndexPort;
    static constexpr uint16_t kDacDataPort = hw::kDacDataPort;
    static constexpr uint16_t kCrtcIndexPort = hw::kCrtcIndexPort;
    static constexpr uint16_t kCrtcDataPort = hw::kCrtcDataPort;
    static constexpr uint16_t kInputStatus1Port = hw::kInputStatus1Port;
    static constexpr uint8_t kRetraceBit = hw::kRetraceBit;
    static constexpr uint8_t kDisplayDisabledBit = 0x01;
    static constexpr uint8_t kMaxScanLine = 9;
    static constexpr uint8_t kTextMode = 3;
    static constexpr int kTextCellHeight = 16;  // mode 3's own: 25 rows of 400 lines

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
    Time next_retrace = kFramePeriod;
    // Called at the start of every vertical retrace with the retrace count.
    std::function<void(uint64_t retrace)> on_retrace;

    void connect(Bus& bus, Events& events, const Time& clock);
    // The BIOS mode set: registers, palette and video memory as the mode starts.
    void set_mode(uint8_t new_mode, Memory& memory);
    void write(uint16_t port, uint8_t value) override;
    uint8_t read(uint16_t port) override;
    // Input status 1 changes only where a retrace starts or ends.
    Time steady_until(uint16_t port, Time now) override;
    // The start of the next vertical retrace.
    void take_event() override;
    // Retrace k starts at k frame periods, k = 1, 2, ...
    static bool in_retrace(Time now) { return now >= kFramePeriod && now % kFramePeriod < kRetraceLength; }
    // The next moment after `now` where in_retrace changes.
    static Time next_retrace_edge(Time now) {
        const Time frame_start = now - now % kFramePeriod;
        if (now < kFramePeriod) return kFramePeriod;
        return in_retrace(now) ? frame_start + kRetraceLength : frame_start + kFramePeriod;
    }
    int text_cell_height() const { return (crtc[kMaxScanLine] & 0x1F) + 1; }
    // The text screen at 720 x 400 (9-dot cells, the cell height from the CRTC), or mode 0x13
    // at 320 x 200 through the DAC.
    Frame render(const Memory& memory, const uint8_t* font) const;

private:
    static constexpr Time kNotConnected = 0;  // a VGA on no machine stays at the first moment

    Time now() const { return *clock_; }

    const Time* clock_ = &kNotConnected;
    Events* events_ = nullptr;
    int slot_ = 0;
};

}  // namespace pc
