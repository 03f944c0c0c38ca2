// Each route of ZYKINTRO.EXE writes, sample by sample, the bytes that the native build's timer
// routine writes for the same voices: the DOS program's timer interrupt runs in an emulated
// 386 (its entry, its route as the compiler made it), the native routine on the virtual PC,
// both from the same sample bytes, volume rows, positions, fractions and steps.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <vector>

#include "platform/dos/emulated_program.h"
#include "src/engine/mixer.h"
#include "src/sound/output.h"
#include "src/sound/setup_menu.h"
#include "tests/engine/player_fixture.h"

namespace {

using dos_emulation::Machine;
using dos_emulation::Program;
using player::VoiceSlot;

constexpr int kSamples = 400;
constexpr uint16_t kBlockParagraphs = 0x1000;  // 64 KiB: every 16-bit position lies inside
constexpr uint16_t kLpt1 = 0x378, kLpt2 = 0x278;
// Where the DOS program's sample blocks go in the emulated memory, past the program.
constexpr uint16_t kDosBlockSegment = 0x6000;

// One voice's state, as the row work would have left it.
struct VoiceState {
    std::vector<uint8_t> bytes;
    uint16_t volume_row, mix_frac, position, step_int, step_frac;
};

std::vector<VoiceState> random_voices(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<VoiceState> voices(kChannels);
    for (VoiceState& v : voices) {
        v.bytes.resize(0x10000);
        for (uint8_t& b : v.bytes) b = static_cast<uint8_t>(rng());
        v.volume_row = static_cast<uint16_t>(rng() % 65);
        v.mix_frac = static_cast<uint16_t>(rng());
        v.position = static_cast<uint16_t>(rng());
        v.step_int = static_cast<uint16_t>(rng() % 4);
        v.step_frac = static_cast<uint16_t>(rng());
    }
    return voices;
}

// What one sample wrote: the port writes in order, then the two DMA sample bytes.
struct Sample {
    std::vector<std::pair<uint16_t, uint8_t>> ports;
    uint8_t dma[2] = {0, 0};
    bool operator==(const Sample& o) const { return ports == o.ports && dma[0] == o.dma[0] && dma[1] == o.dma[1]; }
    friend void PrintTo(const Sample& s, std::ostream* os) {
        for (const auto& [port, value] : s.ports) *os << std::hex << port << "<-" << int{value} << " ";
        *os << "dma " << std::hex << int{s.dma[0]} << " " << int{s.dma[1]};
    }
};

std::vector<Sample> native_samples(uint16_t device, const std::vector<VoiceState>& state) {
    test::PlayerFixture f(device);
    configure_output();
    for (size_t c = 0; c < state.size(); ++c) {
        const uint16_t block = machine::dos_allocate(kBlockParagraphs).value;
        for (uint32_t at = 0; at < 0x10000; at += 0x8000) {
            machine::copy_to_far({static_cast<uint16_t>(block + at / 16), 0}, &state[c].bytes[at], 0x8000);
        }
        VoiceSlot& voice = player::Voices[c];
        player::set_sample_block(voice, block);
        player::set_volume_row(voice, state[c].volume_row);
        player::Motion.set_mix_frac(static_cast<uint16_t>(c), state[c].mix_frac);
        player::Motion.set_position(static_cast<uint16_t>(c), state[c].position);
        player::Motion.set_step(static_cast<uint16_t>(c), state[c].step_int, state[c].step_frac);
    }
    player::Clock.sample_countdown = kSamples + 1;
    std::vector<Sample> samples;
    for (int s = 0; s < kSamples; ++s) {
        f.pc.trace.clear();
        OutputRoute.timer_routine();
        Sample sample;
        for (const auto& [port, value] : test::port_writes(f.pc.trace)) {
            if (port != 0x20) sample.ports.emplace_back(port, static_cast<uint8_t>(value));
        }
        if (dma_sample.segment != 0) {
            sample.dma[0] = machine::far_read8(dma_sample);
            sample.dma[1] = machine::far_read8({dma_sample.segment, static_cast<uint16_t>(dma_sample.offset + 1)});
        }
        samples.push_back(sample);
    }
    return samples;
}

void record_out(uc_engine*, uint32_t port, int, uint32_t value, void* sample) {
    static_cast<Sample*>(sample)->ports.emplace_back(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
}
uint32_t read_port(uc_engine*, uint32_t, int, void*) { return 0xFF; }

template <class T>
void write_field(Machine& m, uint32_t at, T value) {
    m.write(at, &value, sizeof value);
}

std::vector<Sample> dos_samples(uint16_t device, const std::vector<VoiceState>& state, std::string& why) {
    const Program p = dos_emulation::load(ZYK_DOS_ELF, ZYK_DOS_DIR "/ZYKINTRO.EXE", why);
    if (!why.empty()) return {};
    Machine m(p);
    // The BIOS's words for LPT1 and LPT2, as on the virtual PC.
    write_field<uint16_t>(m, 0x408, kLpt1);
    write_field<uint16_t>(m, 0x40A, kLpt2);
    write_field<uint16_t>(m, p.data_address("PlayerConfig") + offsetof(PlayerSettings, device), device);
    uc_hook hooks[2];
    Sample sample;
    dos_emulation::check(uc_hook_add(m.uc(), &hooks[0], UC_HOOK_INSN, reinterpret_cast<void*>(record_out), &sample, 1, 0, UC_X86_INS_OUT), "out hook");
    dos_emulation::check(uc_hook_add(m.uc(), &hooks[1], UC_HOOK_INSN, reinterpret_cast<void*>(read_port), nullptr, 1, 0, UC_X86_INS_IN), "in hook");
    why = m.call(p, p.symbol("_Z16configure_outputv"));
    if (!why.empty()) return {};

    // The voices' blocks and volume rows are set by the DOS program's own functions; their
    // motion is 32-bit words, laid out alike in both builds.
    const uint32_t voices = p.symbol("_ZN6player6VoicesE"), voice_bytes = p.sizes.at("_ZN6player6VoicesE") / kChannels;
    const uint32_t motion = p.data_address("_ZN6player6MotionE");
    for (size_t c = 0; c < state.size(); ++c) {
        const uint16_t block = static_cast<uint16_t>(kDosBlockSegment + c * kBlockParagraphs);
        m.write(uint32_t{block} * 16, state[c].bytes.data(), state[c].bytes.size());
        const uint32_t voice = voices + static_cast<uint32_t>(c) * voice_bytes;
        why = m.call(p, p.symbol("_ZN6player16set_sample_blockERNS_9VoiceSlotEt"), {voice, block});
        if (why.empty()) why = m.call(p, p.symbol("_ZN6player14set_volume_rowERNS_9VoiceSlotEt"), {voice, state[c].volume_row});
        if (!why.empty()) return {};
        const uint32_t play = uint32_t{state[c].position} << 16 | state[c].mix_frac;
        const uint32_t step = uint32_t{state[c].step_int} << 16 | state[c].step_frac;
        write_field(m, motion + offsetof(player::VoiceMotion, play) + 4 * static_cast<uint32_t>(c), play);
        write_field(m, motion + offsetof(player::VoiceMotion, step) + 4 * static_cast<uint32_t>(c), step);
    }
    write_field(m, p.data_address("_ZN6player5ClockE") + offsetof(player::TickClock, sample_countdown), static_cast<uint16_t>(kSamples + 1));

    // OutputRoute.timer_routine: after four 16-bit words in both builds.
    static_assert(offsetof(OutputRouteRecord, timer_routine) == 8);
    uint32_t route = 0;
    m.read(p.data_address("OutputRoute") + 8, &route, 4);
    m.install_timer_routine(p, route);
    uint16_t dma[2];
    m.read(p.data_address("dma_sample"), dma, 4);
    std::vector<Sample> samples;
    for (int s = 0; s < kSamples; ++s) {
        sample = Sample{};
        m.set_reg(UC_X86_REG_CS, p.code_segment);
        why = m.interrupt(p.code_address("timer_entry"), 10000);
        if (!why.empty()) return {};
        if (dma[0] != 0) m.read(uint32_t{dma[0]} * 16 + dma[1], sample.dma, 2);
        samples.push_back(sample);
    }
    return samples;
}

TEST(DosRoutes, EachWritesSampleBySampleWhatTheNativeRoutineWrites) {
    for (const uint16_t device : {1, 2, 3, 4, 5, 6, 7, 8}) {
        for (const uint32_t seed : {1u, 2u}) {
            const std::vector<VoiceState> state = random_voices(device * 10 + seed);
            std::string why;
            const std::vector<Sample> dos = dos_samples(device, state, why);
            ASSERT_TRUE(why.empty()) << "device " << device << ": " << why;
            const std::vector<Sample> native = native_samples(device, state);
            ASSERT_EQ(dos.size(), native.size());
            size_t writes = 0;
            for (size_t s = 0; s < dos.size(); ++s) {
                ASSERT_EQ(dos[s], native[s]) << "device " << device << ", seed " << seed << ", sample " << s;
                writes += dos[s].ports.size() + (dos[s].dma[0] | dos[s].dma[1] ? 1 : 0);
            }
            EXPECT_GT(writes, 0u) << "device " << device;
        }
    }
}

}  // namespace
