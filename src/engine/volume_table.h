// VolumeTable: what the mixer adds for one sample byte at one volume. Row r (0..64) is a
// volume, column b a sample byte read as a signed value; the entry is 128 + b x gain(r),
// rounded to the nearest integer, so four voices sum to 0..1020 around 512.
#pragma once

#include <stdint.h>

constexpr uint16_t kVolumeRows = 65;

// The gain of each row in units of 1/10000. It is not proportional to the volume: it rises
// steeply at the bottom (row 1 already gives +-6 for a full-scale byte) and flattens towards
// the top (row 32 has 0.56), which is how the volumes sound even on an 8-bit DAC.
constexpr int32_t kGainPer10000[kVolumeRows] = {
    0,    492,  699,  898,  1097, 1275, 1466, 1636, 1826, 2000, 2166, 2346, 2510,
    2672, 2837, 3012, 3166, 3330, 3496, 3642, 3791, 3946, 4106, 4273, 4403, 4584,
    4723, 4867, 5010, 5169, 5326, 5488, 5600, 5770, 5945, 6065, 6188, 6377, 6505,
    6637, 6770, 6907, 7046, 7190, 7331, 7490, 7632, 7787, 7945, 8105, 8187, 8353,
    8522, 8607, 8780, 8870, 9046, 9138, 9323, 9417, 9607, 9704, 9802, 9901, 10000,
};

struct VolumeTableRows {
    uint8_t row[kVolumeRows][256];
};

// Rounds half away from zero; no product of a byte and a gain here falls on a half.
constexpr int32_t rounded_per10000(int32_t product) {
    return product >= 0 ? (product + 5000) / 10000 : -((-product + 5000) / 10000);
}

constexpr VolumeTableRows build_volume_table() {
    VolumeTableRows table{};
    for (uint16_t r = 0; r < kVolumeRows; ++r) {
        for (uint16_t b = 0; b < 256; ++b) {
            const int32_t s = b < 128 ? int32_t(b) : int32_t(b) - 256;
            table.row[r][b] = static_cast<uint8_t>(128 + rounded_per10000(s * kGainPer10000[r]));
        }
    }
    return table;
}

// Built by the compiler: the timer routine reads it, nothing writes it.
inline constexpr VolumeTableRows VolumeTable = build_volume_table();
