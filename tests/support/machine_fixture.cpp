/*
 * Wires a virtual PC to a test: console bytes collect in a string, keys come from a script, and
 * port accesses go into a trace that can be filtered afterwards. The helpers program the timer and
 * interrupt controller through the same ports a program would use.
 */
#include "tests/support/machine_fixture.h"

#include <fstream>
#include <random>

namespace test {

// Both callbacks hold `this`, so the fixture must stay where it was built. Once the script is used
// up, the host reports no key.
MachineFixture::MachineFixture(pc::Config config, std::string script) : pc(std::move(config)), keys(std::move(script)) {
    pc.tracing = true;
    pc.host().console_out = [this](uint8_t byte) { console.push_back(static_cast<char>(byte)); };
    pc.host().next_key = [this]() -> std::optional<uint8_t> {
        if (next_key == keys.size()) return std::nullopt;
        return static_cast<uint8_t>(keys[next_key++]);
    };
}

TempDir::TempDir() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() / ("zyk-test-" + std::to_string(random()));
    std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::pair<uint16_t, uint16_t>> port_writes(const std::vector<pc::TraceEntry>& trace, int port) {
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    for (const pc::TraceEntry& e : trace) {
        if (e.kind != pc::TraceEntry::Kind::port_write) continue;
        if (port >= 0 && e.port != port) continue;
        writes.emplace_back(e.port, e.value);
    }
    return writes;
}

void program_timer(pc::Pc& pc, uint16_t divisor) {
    pc.port_out(0x43, 0x34);
    // Low byte first, then high: 0x1234 goes out as 0x34, 0x12.
    pc.port_out(0x40, static_cast<uint8_t>(divisor));
    pc.port_out(0x40, static_cast<uint8_t>(divisor >> 8));
}

void init_controller_auto_eoi(pc::Pc& pc) {
    // 0x11 opens the sequence on port 0x20; the other three must follow in this order on 0x21.
    for (const uint8_t v : {uint8_t{0x11}, uint8_t{0x08}, uint8_t{0x04}, uint8_t{0x03}}) pc.port_out(v == 0x11 ? 0x20 : 0x21, v);
}

}  // namespace test
