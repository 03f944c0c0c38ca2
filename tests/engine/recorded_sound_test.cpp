// The sound as recorded from the virtual devices: a looped square wave at a known period must
// come out of the PCM at its pitch, measured from the zero crossings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "src/sound/playback.h"
#include "tests/engine/player_fixture.h"
#include "tests/support/pcm.h"

namespace {

using test::PlayerFixture;

struct Recording {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

Recording record(uint16_t device, uint16_t divisor, uint16_t channel, double seconds) {
    Recording r;
    PlayerFixture f(device, divisor);
    f.pc.tracing = false;
    f.pc.recorder().sink = [&r](const int16_t* frames, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            r.left.push_back(frames[2 * i]);
            r.right.push_back(frames[2 * i + 1]);
        }
    };
    f.instrument(1, test::square_wave(32), 0, 32);
    f.cell(0, 0, channel, {428, 1, 0, 0});
    f.start();
    f.pc.spend(pc::from_seconds(seconds));
    stop_playback();
    return r;
}

// 3579000 / 428 bytes a second through a 32-byte cycle.
constexpr double kWantHz = 3579000.0 / 428 / 32;

TEST(RecordedSound, LoopedSquareWaveHasItsPitch) {
    struct Case {
        uint16_t device;
        uint16_t divisor;
        uint16_t channel;
        bool left, right;
    };
    const Case cases[] = {
        {1, 75, 1, true, true}, {1, 27, 3, true, true}, {2, 150, 2, true, true},
        {7, 75, 1, true, false}, {8, 38, 2, false, true},
    };
    for (const Case& c : cases) {
        const Recording r = record(c.device, c.divisor, c.channel, 1.0);
        ASSERT_GT(r.left.size(), 40000u);
        for (const auto& [side, sounds] : {std::pair{&r.left, c.left}, std::pair{&r.right, c.right}}) {
            if (sounds) {
                EXPECT_NEAR(test::pitch_hz(*side), kWantHz, kWantHz * 0.01) << "device " << c.device << " divisor " << c.divisor;
                EXPECT_GT(test::peak(*side), 3000) << c.device;
            } else {
                EXPECT_LT(test::peak(*side), 200) << "the other side stays silent, device " << c.device;
            }
        }
    }
}

}  // namespace
