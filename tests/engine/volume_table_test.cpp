// The VolumeTable the compiler builds from the row gains: the telling rows and their ends.
#include <gtest/gtest.h>

#include "src/engine/volume_table.h"

namespace {

// byte is a signed sample value, so 0x80 is -128, while level is unsigned around 128. Row 64
// passes the sample at full size: -128 becomes 0 and 127 becomes 255.
struct Entry {
    uint16_t row;
    uint8_t byte;
    uint8_t level;
};

TEST(VolumeTable, TellingRows) {
    const Entry entries[] = {
        {0, 0x80, 128}, {0, 0x00, 128}, {0, 0x7F, 128}, {0, 0x01, 128},
        {1, 0x7F, 134}, {1, 0x80, 122}, {1, 0x00, 128}, {1, 0x0A, 128}, {1, 0x0B, 129},
        {32, 0x40, 164}, {32, 0x7F, 199}, {32, 0x80, 56}, {32, 0xFF, 127},
        {64, 0x80, 0}, {64, 0x00, 128}, {64, 0x7F, 255}, {64, 0xFF, 127}, {64, 0x01, 129},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(VolumeTable.row[e.row][e.byte], e.level) << "row " << e.row << " byte " << int(e.byte);
    }
}

TEST(VolumeTable, EveryRowIsMonotonicInTheSignedByteAndCentredOn128) {
    for (uint16_t r = 0; r < kVolumeRows; ++r) {
        EXPECT_EQ(VolumeTable.row[r][0], 128) << r;
        // s - 1 starts at -128, and the casts turn signed values into table indexes: the pair -1
        // and 0 compares entries 0xFF and 0x00.
        for (int s = -127; s <= 127; ++s) {
            EXPECT_LE(VolumeTable.row[r][uint8_t(s - 1)], VolumeTable.row[r][uint8_t(s)]) << r << " " << s;
        }
    }
}

}  // namespace
