// Simulated time. One unit is a millionth of a PIT input clock, so that both a PIT clock
// (1193180 a second) and a microsecond are whole numbers of units; 64 bits last 178 days.
#pragma once

#include <cstdint>

#include "src/machine/hardware.h"

namespace pc {

using Time = uint64_t;

constexpr uint64_t kPitHz = hw::kPitHz;
constexpr Time kPitClock = 1'000'000;
constexpr Time kMicrosecond = kPitHz;
constexpr Time kSecond = kPitClock * kPitHz;
constexpr Time kNever = UINT64_MAX;

constexpr double to_seconds(Time t) { return static_cast<double>(t) / static_cast<double>(kSecond); }
constexpr Time from_seconds(double s) { return static_cast<Time>(s * static_cast<double>(kSecond)); }

}  // namespace pc
