// Watches the intro's player from outside, after every timer interrupt its routine served:
// counts the output samples and the rows read, and writes the --trace lines. Nothing in the
// intro knows it is watched.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/pc/pc.h"
#include "platform/pc/report.h"

namespace native {

class PlayerWatch {
public:
    // trace may be null: then only the counts are kept.
    PlayerWatch(pc::Pc& machine, std::FILE* trace);
    const pc::PlayerCounts& counts() const { return counts_; }
    // Called once per served timer interrupt.
    void served();

private:
    void write_row();

    pc::Pc& machine_;
    std::FILE* trace_;
    pc::PlayerCounts counts_;
};

}  // namespace native
