// Watches the intro's player from outside, after every timer interrupt its routine served:
// counts the output samples and the rows read, and writes the --trace lines from the view the
// player offers. Nothing in the intro's timer routine knows it is watched.
#pragma once

#include <cstdint>

#include "platform/native/output_files.h"
#include "platform/pc/report.h"

namespace native {

class PlayerWatch {
public:
    // trace may be null: then only the counts are kept. After a write error the trace
    // stops; the file says why.
    explicit PlayerWatch(OutputFile* trace);
    const pc::PlayerCounts& counts() const { return counts_; }
    // Called once per served timer interrupt.
    void served();

private:
    void write_row();

    OutputFile* trace_;
    pc::PlayerCounts counts_;
};

}  // namespace native
