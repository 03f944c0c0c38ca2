// Measures on recorded PCM, for tests that listen to what a device played.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/pc/recorder.h"

namespace test {

// Rising zero crossings per second, from the first to the last one found.
inline double pitch_hz(const std::vector<int16_t>& pcm) {
    std::vector<size_t> rising;
    for (size_t i = 1; i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0) rising.push_back(i);
    }
    if (rising.size() < 2) return 0;
    return static_cast<double>(rising.size() - 1) * pc::Recorder::kDefaultRateHz / static_cast<double>(rising.back() - rising.front());
}

inline int peak(const std::vector<int16_t>& pcm) {
    int largest = 0;
    for (const int16_t s : pcm) largest = std::max(largest, std::abs(int{s}));
    return largest;
}

}  // namespace test
