// The virtual PC: an AT with a VGA, its BIOS and the part of DOS the intro uses. It is the
// processor, the memory and the simulated clock, with the chips on its I/O bus; the intro
// reaches it through machine.h, whose implementation (machine.cpp) forwards to the current Pc.
//
// Each chip says which ports it answers (bus.h) and, if something happens at moments of its
// own, offers its next event to the one schedule (events.h). Time passes only where it passes
// on a real machine: port accesses, video-memory writes, busy loops and BIOS waits. As it
// passes, the events fall due in order and raise interrupts, which run at once if the
// interrupt flag allows. Interrupt routines themselves take no simulated time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/bios.h"
#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/dma.h"
#include "platform/pc/dos.h"
#include "platform/pc/events.h"
#include "platform/pc/inlining.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/parallel_port.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/recorder.h"
#include "platform/pc/run_gate.h"
#include "platform/pc/sound_blaster.h"
#include "platform/pc/speaker.h"
#include "platform/pc/vga.h"
#include "src/machine/machine.h"

namespace pc {

// How this machine differs from others, as the launcher's options set it.
struct Config {
    bool vga_bios = true;       // the video BIOS answers the display combination code service
    uint16_t lpt1 = 0x378;      // BIOS data area words; 0 = no such port
    uint16_t lpt2 = 0x278;
    bool sound_blaster = true;  // a Sound Blaster Pro, which also answers as a plain card
    uint16_t sb_port = 0x220;
    uint8_t sb_irq = 7;
    uint8_t sb_dma = 1;
    std::string dos_dir = ".";  // the DOS current directory on the host
    // A host file found under one name in the DOS current directory, in place of whatever that
    // directory holds under it: the user's module as the intro's music file, never copied.
    struct StandIn {
        std::string dos_name;
        std::string host_path;
    };
    std::optional<StandIn> stand_in;
    std::optional<Time> escape_at;  // the Escape key goes down then and stays down
    uint32_t audio_rate_hz = Recorder::kDefaultRateHz;  // the frame rate of the recorded sound
    // Each device heard through its analog output stage; off, the levels at its pins. Off here,
    // where the tests compare levels; the launcher and the page turn it on.
    bool analog = false;
};

// The host side: where the console's bytes go, where keys come from, and what sees the frames.
struct Host {
    std::function<void(uint8_t)> console_out;
    // Blocks until the next byte of DOS standard input; nullopt when there will be none.
    std::function<std::optional<uint8_t>()> next_key;
    // Called at every vertical retrace with the retrace count.
    std::function<void(uint64_t retrace)> retrace;
    // Called every kHostPollPeriod of simulated time, for keys typed while the intro runs.
    std::function<void()> poll;
    // Called after every timer interrupt that one of the intro's routines served. It costs
    // every output sample a call and takes each timer edge by the whole event path, so it is
    // for watchers that want every interrupt (the fuzzer's invariants, the tests that compare
    // that path with the run of edges); a launcher following the song row by row uses
    // Pc::watch_count, and the machine counts these interrupts without either
    // (Pc::timer_interrupts_served).
    std::function<void()> timer_interrupt_served;
};

// output_failed: the host stopped the machine because it could not write what was asked of it.
enum class StopReason { dos_terminate, keys_exhausted, interrupted, power_off, output_failed, fault };

// Thrown through the intro's frames to end a run; the launcher catches it.
struct Stop {
    StopReason reason;
    std::string message;
    uint8_t return_code = 0;  // the program's, when it ended through DOS
};

const char* exit_word(StopReason reason);

inline bool same_address(machine::FarPtr a, machine::FarPtr b) { return a.segment == b.segment && a.offset == b.offset; }

// What a test can watch the intro do to the machine, in order.
struct TraceEntry {
    enum class Kind : uint8_t { port_write, port_read, service };
    Kind kind;
    Time at;
    uint16_t port;     // port, or the service's interrupt and function (0x2109: DOS print string)
    uint16_t value;    // the value written or read, or the service's main argument
    uint8_t width;     // 8 or 16 bits for ports
    bool in_interrupt;
    std::string text;  // what a console service printed
};

class Pc final : InterruptInput {
public:
    static constexpr Time kPortAccessTime = kMicrosecond;
    static constexpr Time kVideoByteTime = kMicrosecond / 8;  // a 16-bit VGA on the ISA bus
    static constexpr Time kBusyLoopIterationTime = kMicrosecond / 4;
    static constexpr Time kHostPollPeriod = 10'000 * kMicrosecond;
    // What the program image occupies in the native build: about the size of the DOS
    // executable's code, data, built-in assets and stack.
    static constexpr uint16_t kImageParagraphs = 0x2000;
    // Where in the image, in paragraphs from its start, the data block for DMA lies: among the
    // program's static data, above its code.
    static constexpr uint16_t kDmaBlockParagraph = 0x1000;

    explicit Pc(Config config = {});
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;
    ~Pc();

    // The machine that machine.h talks to.
    static Pc& current();
    // The current machine's memory, for the reads of the timer routine's every sample: one
    // load instead of two.
    static inline uint8_t* current_memory = nullptr;

    // Runs the intro's entry point until it ends; returns why it ended.
    Stop run(void (*entry)());

    // ---- what machine.h reaches
    uint8_t port_in(uint16_t port);
    // Reads `port` until (value & mask) == expected, one port access per read. Where the chip
    // can say that its answer stays as it is until some moment, the reads before that moment
    // are passed at once: the clock moves by whole reads and every event on the way is taken
    // when it falls due, as the reads one by one would take it.
    uint8_t port_in_until(uint16_t port, uint8_t mask, uint8_t expected);
    // The timer routine writes a port for every output sample. In an interrupt routine no
    // time passes, so, untraced, the write goes straight to the chip; the printer ports'
    // registers, which the DAC routes write at every sample, without the bus's call through
    // the chip. Those registers answer here only while writes go straight (straight_ports_),
    // so that such a write is one comparison with its port and nothing before it; any other
    // write asks after them whether it goes straight. A write here asks the data registers,
    // where the DAC routes write their samples; the routes' strobes come by
    // port_out_printer_control, and any other write to a control register goes through the
    // bus, as a straight one would but for the chip's call. Where the compiler cannot tell a
    // constant port (inlining.h), every write asks first whether it goes straight, so that
    // the foreground's writes to the VGA and the timer pass the printer ports by. Inline in
    // both compilers: apart, the call and its frame cost every sample more than the inlined
    // tests.
    [[gnu::always_inline]] void port_out(uint16_t port, uint8_t value) {
        if constexpr (!kConstantPortsKnown) {
            if (!processor_.untimed_writes) return port_out_timed(port, value);
        }
        if (port == straight_ports_.data[0]) return lpt_[0].write_data(value);
        if (port == straight_ports_.data[1]) return lpt_[1].write_data(value);
        port_out_fixed(port, value);
    }
    // A write the caller says is for a printer port's control register (machine's
    // out8_printer_control): it asks those registers, then goes through the bus.
    [[gnu::always_inline]] void port_out_printer_control(uint16_t port, uint8_t value) {
        if (port == straight_ports_.control[0]) return lpt_[0].write_control(value);
        if (port == straight_ports_.control[1]) return lpt_[1].write_control(value);
        port_out_fixed(port, value);
    }
    // A write through the bus: to a port the caller gave as a constant (machine::out8; the
    // intro finds its printer ports in the BIOS's words, so such a port is not one of
    // theirs), or one that port_out or port_out_printer_control has asked the printer
    // registers of its kind for. It asks only whether it goes straight.
    [[gnu::always_inline]] void port_out_fixed(uint16_t port, uint8_t value) {
        if (!processor_.untimed_writes) return port_out_timed(port, value);
        bus_.write(port, value);
    }
    // The speaker's pulse of every sample (machine::out8_speaker_pulse): the control word and
    // the count, as their two writes to the timer would be taken. In an interrupt routine,
    // untraced, they go to the timer inline, as the DAC byte goes to its port.
    [[gnu::always_inline]] void speaker_pulse_out(uint8_t control, uint8_t count) {
        if (!processor_.untimed_writes) {
            port_out_timed(Pit::kControlPort, control);
            return port_out_timed(Pit::kChannel2Port, count);
        }
        pit_.pulse_from_routine(control, count, now_);
    }
    void port_out16(uint16_t port, uint16_t value);
    void set_interrupt_flag(bool enabled);
    // Interrupt routines take no time. The passing is out of line: spend is inlined into
    // every video write, which must stay small enough to be inlined into the intro in turn.
    void spend(Time duration) {
        if (processor_.interrupt_depth == 0) pass_time_out_of_line(now_ + duration);
    }
    // Costs time for video memory. Inline: the card's timer routine writes its DMA block,
    // outside it, for every sample.
    void touch_video(uint32_t address, uint32_t bytes) {
        if (address - kVideoStart < kVideoEnd - kVideoStart) spend(bytes * kVideoByteTime);
    }
    machine::FarPtr register_routine(machine::InterruptRoutine routine);
    uint16_t stack_segment() const { return stack_segment_; }
    uint16_t stack_pointer() const;
    machine::FarPtr dma_block() const;
    Dos& dos() { return dos_; }
    Bios& bios() { return bios_; }

    // ---- inspection
    Time now() const { return now_; }
    bool interrupt_flag() const { return processor_.interrupt_flag; }
    int interrupt_depth() const { return processor_.interrupt_depth; }
    Memory& memory() { return memory_; }
    const Config& config() const { return config_; }
    Host& host() { return host_; }
    Pic& pic() { return pic_; }
    Pit& pit() { return pit_; }
    Vga& vga() { return vga_; }
    Keyboard& keyboard() { return keyboard_; }
    Dma& dma() { return dma_; }
    // The card, whether or not it is on the bus (Config::sound_blaster).
    SoundBlaster& sound_blaster() { return sound_blaster_; }
    Recorder& recorder() { return recorder_; }
    // Who answers which port: what the launcher asks before it takes a setting.
    const Bus& bus() const { return bus_; }
    ParallelPort& lpt(int index) { return lpt_[index]; }
    Speaker& speaker() { return speaker_; }
    uint8_t port_b() const { return speaker_.port_b; }
    uint64_t timer_interrupts() const { return timer_interrupts_ + timer_edges_served_at_once_; }
    // Those of them that one of the intro's routines served, not the BIOS's: with the intro's
    // timer routine installed, one per output sample.
    uint64_t timer_interrupts_served() const { return timer_interrupts_served_ + timer_edges_served_at_once_; }
    machine::FarPtr ivt(uint8_t vector) const;
    // Follows a count that the intro's routines move now and then, such as the player's rows
    // read: `moved` is called after each timer interrupt, served by one of the intro's routines,
    // that left the count other than the last call saw it. A run of timer edges goes on past
    // every other edge, so a watch costs a sample a comparison, not a call. One watch at a time;
    // a null count ends it.
    void watch_count(const uint32_t* count, std::function<void()> moved);
    Frame render() const;

    bool tracing = false;
    std::vector<TraceEntry> trace;
    void trace_service(uint16_t service, uint16_t value, std::string text = {});

private:
    // The host's poll for keys typed while the intro runs, every kHostPollPeriod.
    struct HostPoll final : EventSource {
        explicit HostPoll(Pc& pc) : pc(pc) {}
        void take_event() override;
        Pc& pc;
        Time next = kHostPollPeriod;
        int slot = 0;
    };

    // A port access, a microsecond of the bus. Most see no event fall due and only move the
    // clock, without the call that takes events.
    void spend_port_access() {
        if (processor_.interrupt_depth != 0) return;
        const Time target = now_ + kPortAccessTime;
        if (events_.next() > target) {
            now_ = target;
            return;
        }
        pass_time(target);
    }
    // Takes every event due by `target`, then stands at it. Only the host's poll hands the
    // host control (the web page waits there), so the events before it, nearly all of them,
    // are taken where the poll never is: the page leaves that, the per-sample path, out of
    // its stack switching (platform/web/asyncify-remove.json).
    void pass_time(Time target) {
        take_events_before_poll(target);
        if (events_.next() <= target) pass_time_through_polls(target);
    }
    // Takes the events due by `target` before the host's poll; stands at `target` when none
    // is left by then.
    void take_events_before_poll(Time target);
    void pass_time_through_polls(Time target);
    void pass_time_out_of_line(Time target);
    // Takes the events due at the next event's time, and the interrupts they raised.
    void take_next_event();
    // Takes the timer edges due by `last` while each is the only event due at its time and the
    // intro's routine serves it at once, as take_next_event would; returns at the first that is
    // not, untaken.
    void take_timer_edges(Time last);
    // The loop of take_timer_edges, with or without a card's fetches due among the edges, and
    // with or without a watched count (watch_count).
    template <bool kFetches, bool kWatched>
    [[gnu::noinline]] Time take_timer_run(Time edge, uint64_t edges, Time fetch, const uint8_t* entry);
    bool take_fetches_of_run(Time& fetch, Time next);
    template <bool kFetches>
    bool reaches_edge(Time next, Time& fetch, const uint8_t* entry, const uint32_t& entry_value);
    void requests_changed() override { deliver_interrupts(); }
    void deliver_interrupts();
    // Takes every interrupt the controller has for the processor while the flag allows.
    [[gnu::always_inline]] void take_interrupts() {
        while (processor_.interrupt_flag) {
            const int line = pic_.acknowledge();
            if (line < 0) return;
            if (line == Pit::kTimerLine) ++timer_interrupts_;
            dispatch(static_cast<uint8_t>(pic_.vector_base() + line), processor_);
        }
    }
    // The processor's interrupt flag, how deeply it is inside interrupt routines, and whether
    // a port write goes straight to its chip (inside a routine, untraced: no time passes and
    // nothing is noted), as one word, so that entering or leaving a routine stores all three
    // at once. The last spares the routines' every write a second test.
    struct Processor {
        bool interrupt_flag = true;
        uint8_t interrupt_depth = 0;
        bool untimed_writes = false;
        uint8_t unused = 0;
    };
    // Inside a routine, as the processor enters it from `outside`: flags pushed, interrupts off.
    Processor in_routine(Processor outside) const {
        return {false, static_cast<uint8_t>(outside.interrupt_depth + 1), !tracing, 0};
    }
    // The processor enters or leaves a routine: the printer ports' registers take writes
    // straight where its writes go straight, and none does elsewhere.
    void set_processor(Processor p) {
        processor_ = p;
        straight_ports_ = p.untimed_writes ? printer_ports_ : kNoPrinterPorts;
    }
    // Outside every routine with interrupts enabled, where a run of timer edges starts, and
    // inside the routine of one of its edges, untraced.
    static constexpr Processor kRunOutside = {true, 0, false, 0};
    static constexpr Processor kRunInside = {false, 1, true, 0};
    static bool same(Processor a, Processor b) {
        return a.interrupt_flag == b.interrupt_flag && a.interrupt_depth == b.interrupt_depth &&
               a.untimed_writes == b.untimed_writes;
    }
    // Runs the routine of `vector` from the given processor state, which it restores after.
    void dispatch(uint8_t vector, Processor outside);
    void look_up_routine(uint8_t vector, uint32_t entry);
    // After a timer interrupt an intro's routine served: the watch's call if the count moved.
    void look_at_watched_count() {
        if (*watched_count_ != watched_seen_) count_moved();
    }
    void count_moved();
    void port_out_timed(uint16_t port, uint8_t value);
    void trace_port(TraceEntry::Kind kind, uint16_t port, uint16_t value, uint8_t width);
    // Completes the recorded sound up to now: a speaker pulse may have ended in between.
    void record_to_now();

    Config config_;
    Host host_;
    Memory memory_;
    Time now_ = 0;
    Bus bus_;
    RunGate run_gate_;
    Events events_{run_gate_};
    Recorder recorder_;
    // The chips, connected to the bus and the schedule in the constructor.
    Pic pic_;
    Pit pit_;
    Speaker speaker_;
    Vga vga_;
    Dma dma_;
    SoundBlaster sound_blaster_;
    Keyboard keyboard_;
    ParallelPort lpt_[2];
    HostPoll host_poll_{*this};
    // Each printer port's data and control registers, where the bus gives its writes to that
    // port; else beyond every port. straight_ports_ are these while the processor's writes go
    // straight (set_processor), beyond every port while they do not.
    struct PrinterPorts {
        uint32_t data[2];
        uint32_t control[2];
    };
    static constexpr PrinterPorts kNoPrinterPorts = {{0x10000, 0x10000}, {0x10000, 0x10000}};
    PrinterPorts printer_ports_ = kNoPrinterPorts;
    PrinterPorts straight_ports_ = kNoPrinterPorts;
    Bios bios_{*this};
    Dos dos_;
    Processor processor_;
    uint16_t stack_segment_ = 0;
    uint64_t timer_interrupts_ = 0;
    uint64_t timer_interrupts_served_ = 0;
    // The timer interrupts of the runs take_timer_edges takes, which count as both: one
    // counter for the two.
    uint64_t timer_edges_served_at_once_ = 0;
    std::vector<std::pair<machine::FarPtr, machine::InterruptRoutine>> routines_;
    // The last vector dispatched, its table entry (offset in the low word) and the intro's
    // routine there, or none for the BIOS's own.
    static constexpr int kNoVector = -1;
    int looked_up_vector_ = kNoVector;
    uint32_t looked_up_entry_ = 0;
    machine::InterruptRoutine looked_up_routine_ = nullptr;
    // Whether the controller and the last lookup, since the gate was last closed by either,
    // were found to take the timer's interrupt straight to the intro's routine
    // (take_timer_edges).
    bool timer_path_checked_ = false;
    // The count watch_count follows, what it was at the last look, and the watcher; without a
    // watch, a count that never moves.
    static constexpr uint32_t kUnwatched = 0;
    const uint32_t* watched_count_ = &kUnwatched;
    uint32_t watched_seen_ = 0;
    std::function<void()> count_moved_;
    Pc* previous_ = nullptr;
};

}  // namespace pc
