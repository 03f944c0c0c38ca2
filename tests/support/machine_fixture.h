// A fresh virtual PC for one test, with the console captured and the keys scripted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/pc.h"

namespace test {

struct MachineFixture {
    explicit MachineFixture(pc::Config config = {}, std::string keys = {});

    pc::Pc pc;
    std::string console;  // every byte the console printed, in order
    std::string keys;
    size_t next_key = 0;
};

// Channel 0 of the timer as the intro programs it: mode 2, the rate generator, with `divisor`.
void program_timer(pc::Pc& pc, uint16_t divisor);
// The interrupt controller initialised as while the intro plays: vectors from 08h, automatic
// end of interrupt. Its mask is what the initialisation leaves.
void init_controller_auto_eoi(pc::Pc& pc);

// A directory of the host for one test, removed at the end.
struct TempDir {
    TempDir();
    ~TempDir();
    std::filesystem::path path;
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

// The port writes of a trace, as (port, value) pairs, optionally only those to one port.
std::vector<std::pair<uint16_t, uint16_t>> port_writes(const std::vector<pc::TraceEntry>& trace, int port = -1);

}  // namespace test
