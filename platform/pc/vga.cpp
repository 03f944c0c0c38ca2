#include "platform/pc/vga.h"

#include <algorithm>
#include <array>

namespace pc {

namespace {

constexpr int kTextColumns = 80;
constexpr int kTextScanLines = 400;
constexpr int kCellWidth = 9;

// The sixteen text colours, as the attribute controller's default palette maps them to DAC
// entries 0..63 in mode 3.
constexpr uint8_t kAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Mode 3's 64 DAC entries: bits 0..2 add two thirds of blue, green, red, bits 3..5 one third.
void load_text_palette(std::array<uint8_t, 768>& dac) {
    dac.fill(0);
    for (int i = 0; i < 64; ++i) {
        const auto level = [i](int strong, int weak) {
            return static_cast<uint8_t>(((i >> strong) & 1) * 42 + ((i >> weak) & 1) * 21);
        };
        dac[i * 3 + 0] = level(2, 5);
        dac[i * 3 + 1] = level(1, 4);
        dac[i * 3 + 2] = level(0, 3);
    }
}

// Mode 0x13's default 256 colours: the sixteen text colours, sixteen greys, nine rings of 24
// hues (three intensities times three saturations), and eight black entries at the end.
void load_graphics_palette(std::array<uint8_t, 768>& dac) {
    dac.fill(0);
    static constexpr uint8_t kText16[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    static constexpr uint8_t kRingLevels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int i = 0; i < 16; ++i) std::copy_n(kText16[i], 3, &dac[i * 3]);
    for (int i = 0; i < 16; ++i) std::fill_n(&dac[(16 + i) * 3], 3, kGreys[i]);
    // Around the ring: blue, magenta, red, yellow, green, cyan, back towards blue. Each
    // component is the index of its level at each of the 24 steps.
    static constexpr uint8_t kRed[24] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr uint8_t kGreen[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1};
    static constexpr uint8_t kBlue[24] = {4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4};
    for (int ring = 0; ring < 9; ++ring) {
        for (int step = 0; step < 24; ++step) {
            uint8_t* entry = &dac[(32 + ring * 24 + step) * 3];
            entry[0] = kRingLevels[ring][kRed[step]];
            entry[1] = kRingLevels[ring][kGreen[step]];
            entry[2] = kRingLevels[ring][kBlue[step]];
        }
    }
}

uint8_t dac_to_8bit(uint8_t v) { return static_cast<uint8_t>((v & 0x3F) * 255 / 63); }

}  // namespace

void Vga::set_mode(uint8_t new_mode, Memory& memory) {
    mode = new_mode;
    crtc.fill(0);
    dac_write_index = dac_read_index = 0;
    dac_write_component = dac_read_component = 0;
    if (mode == 0x13) {
        crtc[kMaxScanLine] = 0x41;  // two scan lines per pixel row: 200 rows on 400 lines
        load_graphics_palette(dac);
        std::fill(memory.bytes.begin() + kVideoStart, memory.bytes.begin() + kVideoStart + 0x10000, 0);
    } else {
        crtc[kMaxScanLine] = 0x4F;  // 16-line character cells
        load_text_palette(dac);
        for (uint32_t a = kTextScreen; a < kTextScreen + 0x8000; a += 2) memory.write16(a, 0x0720);
    }
}

void Vga::connect(Bus& bus, Events& events, const Time& clock) {
    bus.answer(kFirstPort, kLastPort, *this, Bus::Access::both);
    clock_ = &clock;
    events_ = &events;
    slot_ = events.add(*this);
    events.set(slot_, next_retrace);
}

void Vga::take_event() {
    next_retrace += kFramePeriod;
    events_->set(slot_, next_retrace);
    ++retraces;
    if (on_retrace) on_retrace(retraces);
}

void Vga::write(uint16_t port, uint8_t value) {
    // The palette's data port first: the fades write it three times for every colour of every
    // step, and a switch of five ports takes several compares to reach it.
    if (port == kDacDataPort) {
        dac[dac_write_index * 3 + dac_write_component] = value & 0x3F;
        if (++dac_write_component == 3) {
            dac_write_component = 0;
            ++dac_write_index;
        }
        return;
    }
    switch (port) {
    case kDacWriteIndexPort:
        dac_write_index = value;
        dac_write_component = 0;
        break;
    case kDacReadIndexPort:
        dac_read_index = value;
        dac_read_component = 0;
        break;
    case kCrtcIndexPort:
        crtc_index = value;
        break;
    case kCrtcDataPort:
        if (crtc_index < crtc.size()) crtc[crtc_index] = value;
        break;
    default:
        break;
    }
}

Time Vga::steady_until(uint16_t port, Time now) {
    return port == kInputStatus1Port ? next_retrace_edge(now) : now;
}

uint8_t Vga::read(uint16_t port) {
    switch (port) {
    case kInputStatus1Port:
        return in_retrace(now()) ? kRetraceBit | kDisplayDisabledBit : 0;
    case kDacDataPort: {
        const uint8_t v = dac[dac_read_index * 3 + dac_read_component];
        if (++dac_read_component == 3) {
            dac_read_component = 0;
            ++dac_read_index;
        }
        return v;
    }
    case kCrtcIndexPort:
        return crtc_index;
    case kCrtcDataPort:
        return crtc_index < crtc.size() ? crtc[crtc_index] : 0xFF;
    default:
        return 0xFF;
    }
}

Frame Vga::render(const Memory& memory, const uint8_t* font) const {
    // The DAC's 256 colours in 8 bits a component, once a picture rather than at every dot.
    std::array<std::array<uint8_t, 3>, 256> colours;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) colours[i][c] = dac_to_8bit(dac[i * 3 + c]);
    }
    Frame f;
    if (mode == 0x13) {
        f.width = 320;
        f.height = 200;
        f.rgb.resize(320 * 200 * 3);
        for (uint32_t i = 0; i < 320 * 200; ++i) {
            std::copy_n(colours[memory.read8(kVideoStart + i)].data(), 3, &f.rgb[i * 3]);
        }
        return f;
    }
    f.width = kTextColumns * kCellWidth;
    f.height = kTextScanLines;
    f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
    // Rows beyond the 25th show whatever text memory follows, as the CRTC keeps fetching.
    const int cell_height = text_cell_height();
    for (int y = 0; y < kTextScanLines; ++y) {
        const int row = y / cell_height;
        const int line = y % cell_height;
        for (int column = 0; column < kTextColumns; ++column) {
            const uint32_t cell = kTextScreen + static_cast<uint32_t>((row * kTextColumns + column) * 2);
            const uint8_t character = memory.read8(cell);
            const uint8_t attribute = memory.read8(cell + 1);
            uint8_t bits = line < 16 ? font[character * 16 + line] : 0;
            // The ninth dot repeats the eighth for the line-drawing characters only.
            const bool ninth = character >= 0xC0 && character <= 0xDF && (bits & 1);
            const uint8_t* fg = colours[kAttributePalette[attribute & 0x0F]].data();
            const uint8_t* bg = colours[kAttributePalette[(attribute >> 4) & 0x07]].data();
            uint8_t* out = &f.rgb[(static_cast<size_t>(y) * f.width + column * kCellWidth) * 3];
            for (int dot = 0; dot < kCellWidth; ++dot, out += 3) {
                const bool on = dot < 8 ? (bits >> (7 - dot)) & 1 : ninth;
                std::copy_n(on ? fg : bg, 3, out);
            }
        }
    }
    return f;
}

}  // namespace pc
