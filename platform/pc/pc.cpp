#include "platform/pc/pc.h"

#include <algorithm>

#include "src/assets/font8x16.h"

namespace pc {

namespace {

Pc* g_current = nullptr;

constexpr uint8_t kTimerLine = 0;
constexpr uint8_t kKeyboardLine = 1;

}  // namespace

const char* exit_word(StopReason reason) {
    switch (reason) {
    case StopReason::dos_terminate: return "dos-terminate";
    case StopReason::keys_exhausted: return "keys-exhausted";
    case StopReason::interrupted: return "interrupted";
    case StopReason::power_off: return "power-off";
    case StopReason::fault: return "fault";
    }
    return "fault";
}

Pc::Pc(Config config) : config_(std::move(config)), dos_(*this) {
    previous_ = g_current;
    g_current = this;
    current_memory = memory_.bytes.data();
    set_up_bios();
    lpt_[0].attach(config_.lpt1, recorder_);
    lpt_[1].attach(config_.lpt2, recorder_);
    ParallelPort::pair(lpt_[0], lpt_[1]);
    speaker_.attach(recorder_);
    sound_blaster_.base_port = config_.sb_port;
    sound_blaster_.irq_line = config_.sb_irq;
    sound_blaster_.dma_channel = config_.sb_dma;
    sound_blaster_.recorder_source = recorder_.add_source();
    dos_.load_program();
    stack_segment_ = static_cast<uint16_t>(dos_.prefix_segment() + 0x10 + kImageParagraphs - machine::kStackBytes / 16);
    // What the screen shows when the program starts: the prompt it was started from.
    for (const char c : std::string_view("C:\\>ZYKINTRO\r\n")) teletype(static_cast<uint8_t>(c));
    reschedule();
}

Pc::~Pc() {
    g_current = previous_;
    current_memory = previous_ ? previous_->memory_.bytes.data() : nullptr;
}

Pc& Pc::current() { return *g_current; }

Stop Pc::run(void (*entry)()) {
    try {
        entry();
    } catch (const Stop& stop) {
        record_to_now();
        return stop;
    }
    record_to_now();
    return Stop{StopReason::fault, "the program's entry point returned instead of ending through DOS"};
}

// ---- ports

uint8_t Pc::port_in(uint16_t port) {
    spend(kPortAccessTime);
    const uint8_t value = read_port(port);
    if (tracing) trace_port(TraceEntry::Kind::port_read, port, value, 8);
    return value;
}

void Pc::port_out16(uint16_t port, uint16_t value) {
    // One bus cycle: the low byte to the port, the high byte to the next.
    spend(kPortAccessTime);
    if (tracing) trace_port(TraceEntry::Kind::port_write, port, value, 16);
    write_port(port, static_cast<uint8_t>(value));
    write_port(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

[[gnu::noinline]] void Pc::port_out_timed(uint16_t port, uint8_t value) {
    spend(kPortAccessTime);
    if (tracing) trace_port(TraceEntry::Kind::port_write, port, value, 8);
    write_port(port, value);
}

// Kept out of the port paths, which the timer routine takes for every sample.
[[gnu::noinline]] void Pc::trace_port(TraceEntry::Kind kind, uint16_t port, uint16_t value, uint8_t width) {
    trace.push_back({kind, now_, port, value, width, interrupt_depth_ > 0, {}});
}

uint8_t Pc::read_port(uint16_t port) {
    switch (port) {
    case Pic::kCommandPort:
    case Pic::kDataPort: return pic_.read(port);
    case Keyboard::kDataPort: return keyboard_.data;
    case Keyboard::kStatusPort: return 0x1C;  // self-test passed, no byte waiting
    case kPortB: return port_b_;
    default:
        if (port >= 0x3C0 && port <= 0x3DF) return vga_.read(port, now_);
        if (Dma::decodes(port)) return dma_.read(port);
        // A card at 0x270 and LPT2 at 0x278 share 0x27A: the card's data port for reads, the
        // printer's control register for writes. Each answers only where it has a register.
        if (config_.sound_blaster && sound_blaster_.decodes_read(port)) return sound_blaster_.read(port, now_);
        for (const ParallelPort& lpt : lpt_) {
            if (lpt.decodes(port)) return lpt.read(port);
        }
        return 0xFF;  // nothing drives an unused ISA port
    }
}

// The timer routine writes a DAC for every output sample: the other devices' work is kept
// out of line so that this switch stays small enough to be inlined into the routine.
void Pc::write_port(uint16_t port, uint8_t value) {
    // A parallel port's data register is written once per output sample: it is looked for
    // first. Writes to a port that a card shares with a printer reach the printer.
    for (ParallelPort& lpt : lpt_) {
        if (lpt.decodes(port)) {
            lpt.write(port, value, now_, recorder_);
            return;
        }
    }
    write_other_port(port, value);
}

[[gnu::noinline]] void Pc::write_other_port(uint16_t port, uint8_t value) {
    switch (port) {
    case Pic::kCommandPort:
    case Pic::kDataPort:
        write_pic(port, value);
        break;
    case Pit::kChannel0Port:
    case Pit::kChannel0Port + 1:
    case Pit::kChannel2Port:
    case Pit::kControlPort:
        write_pit(port, value);
        break;
    case kPortB:
        write_port_b(value);
        break;
    default:
        if (port >= 0x3C0 && port <= 0x3DF) {
            write_vga(port, value);
        } else if (Dma::decodes(port)) {
            dma_.write(port, value);
        } else if (config_.sound_blaster && sound_blaster_.decodes_write(port)) {
            sound_blaster_.write(port, value, now_, recorder_);
            reschedule();  // a command may have started or a reset stopped a transfer
        }
        break;
    }
}

[[gnu::noinline]] void Pc::write_pic(uint16_t port, uint8_t value) {
    pic_.write(port, value);
    deliver_interrupts();  // a new mask or mode may let a waiting request through
}

[[gnu::noinline]] void Pc::write_pit(uint16_t port, uint8_t value) {
    pit_.write(port, value, now_);
    reschedule();
    if (port == Pit::kChannel2Port || (port == Pit::kControlPort && value >> 6 == 2)) speaker_changed();
}

[[gnu::noinline]] void Pc::write_port_b(uint8_t value) {
    port_b_ = value;
    speaker_changed();
}

[[gnu::noinline]] void Pc::write_vga(uint16_t port, uint8_t value) { vga_.write(port, value); }

void Pc::speaker_changed() { speaker_.update(now_, pit_.channels[2], port_b_, recorder_); }

void Pc::record_to_now() {
    speaker_.catch_up(now_, recorder_);
    recorder_.advance_to(now_);
}

// ---- time and interrupts

// Inline: the timer edges take it once per output sample.
inline void Pc::dispatch(uint8_t vector, bool flag, uint8_t depth) {
    // The timer routine is looked up once per output sample: the entry's four bytes are
    // compared with those of the last lookup, so a write to the vector table is seen at once.
    const uint8_t* bytes = memory_.bytes.data() + vector * 4;
    const uint32_t entry = bytes[0] | bytes[1] << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    if (vector != looked_up_vector_ || entry != looked_up_entry_) look_up_routine(vector, entry);
    const machine::InterruptRoutine known = looked_up_routine_;
    // As the processor does: flags pushed, interrupts off, the routine, then IRET.
    interrupt_flag_ = false;
    interrupt_depth_ = static_cast<uint8_t>(depth + 1);
    if (known) {
        known();
        if (vector == 0x08 && host_.timer_interrupt_served) host_.timer_interrupt_served();
    } else {
        run_bios_routine({static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)}, vector);
    }
    interrupt_depth_ = depth;
    interrupt_flag_ = flag;
}

void Pc::pass_time(Time duration) {
    const Time target = now_ + duration;
    while (next_event_ <= target) {
        if (pit_.next_irq0 < other_events() && pit_.next_irq0 <= target) {
            run_timer_edges(target);
            continue;
        }
        now_ = std::max(now_, next_event_);
        run_due_events();
        deliver_interrupts();
    }
    now_ = target;
}

// While music plays nearly every event is an edge of PIT channel 0, tens of thousands a
// second: up to the next event of another device the edges are taken one after another
// without running the others' checks. Each edge does what run_due_events and
// deliver_interrupts do for it. The other events are looked at again after every edge, since
// a routine may start or stop a card transfer through its ports; one that reprograms the PIT
// moves next_irq0.
void Pc::run_timer_edges(Time target) {
    // Counted here and added when the edges are through: nothing reads the count meanwhile.
    uint64_t taken = 0;
    while (pit_.next_irq0 < other_events() && pit_.next_irq0 <= target) {
        now_ = std::max(now_, pit_.next_irq0);
        pit_.irq0_raised();
        if (pic_.timer_edge(interrupt_flag_)) {
            ++taken;
            // Time passes only outside every routine, and the edge was taken with
            // interrupts enabled: the state to come back to is known.
            dispatch(pic_.vector_base, true, 0);
        }
        if (interrupt_flag_ && pic_.requests_unmasked()) deliver_interrupts();
    }
    timer_interrupts_ += taken;
    reschedule();
}

void Pc::touch_video(uint32_t address, uint32_t bytes) {
    if (address >= kVideoStart && address < kVideoEnd) spend(bytes * kVideoByteTime);
}

void Pc::reschedule() {
    next_device_event_ = std::min({next_retrace_, next_poll_, sound_blaster_.next_fetch});
    next_event_ = std::min(pit_.next_irq0, other_events());
}

void Pc::run_due_events() {
    if (pit_.next_irq0 <= now_) {
        pit_.irq0_raised();
        pic_.raise(kTimerLine);
    }
    if (next_retrace_ <= now_) {
        next_retrace_ += Vga::kFramePeriod;
        ++vga_.retraces;
        if (host_.retrace) host_.retrace(vga_.retraces);
    }
    while (sound_blaster_.next_fetch <= now_) {
        if (sound_blaster_.fetch_due(dma_, memory_, recorder_)) pic_.raise(sound_blaster_.irq_line);
    }
    while (keyboard_.next_event() <= now_) {
        keyboard_.deliver_next();
        pic_.raise(kKeyboardLine);
    }
    if (next_poll_ <= now_) {
        next_poll_ += kHostPollPeriod;
        record_to_now();
        if (host_.poll) host_.poll();
    }
    reschedule();
}

void Pc::set_interrupt_flag(bool enabled) {
    interrupt_flag_ = enabled;
    if (enabled) deliver_interrupts();
}

void Pc::deliver_interrupts() {
    while (interrupt_flag_) {
        const int line = pic_.pending();
        if (line < 0) return;
        if (line == kTimerLine) ++timer_interrupts_;
        dispatch(pic_.acknowledge(line));
    }
}

machine::FarPtr Pc::ivt(uint8_t vector) const {
    return {memory_.read16(0, static_cast<uint16_t>(vector * 4 + 2)), memory_.read16(0, static_cast<uint16_t>(vector * 4))};
}

[[gnu::noinline]] void Pc::look_up_routine(uint8_t vector, uint32_t entry) {
    const machine::FarPtr routine{static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)};
    const auto found = std::find_if(routines_.begin(), routines_.end(),
                                    [routine](const auto& r) { return same_address(r.first, routine); });
    looked_up_vector_ = vector;
    looked_up_entry_ = entry;
    looked_up_routine_ = found != routines_.end() ? found->second : nullptr;
}

[[gnu::noinline]] machine::FarPtr Pc::register_routine(machine::InterruptRoutine routine) {
    for (const auto& [address, known] : routines_) {
        if (known == routine) return address;
    }
    // The intro's routines live in its code, which starts right after the prefix.
    const machine::FarPtr address{static_cast<uint16_t>(dos_.prefix_segment() + 0x10),
                                  static_cast<uint16_t>(0x0100 + 0x10 * routines_.size())};
    routines_.emplace_back(address, routine);
    looked_up_vector_ = kNoVector;  // the new address may be in the vector table already
    return address;
}

machine::FarPtr Pc::dma_block() const {
    return {static_cast<uint16_t>(dos_.prefix_segment() + 0x10 + kDmaBlockParagraph), 0};
}

uint16_t Pc::stack_pointer() const {
    // The intro runs on the host's stack; its virtual stack holds what the real program's holds
    // when it asks, in program_paragraphs: two return addresses and one saved word.
    return machine::kStackBytes - 6;
}

// ---- BIOS services

void Pc::trace_service(uint16_t service, uint16_t value, std::string text) {
    trace.push_back({TraceEntry::Kind::service, now_, service, value, 0, interrupt_depth_ > 0, std::move(text)});
}

Frame Pc::render() const { return vga_.render(memory_, Font8x16); }

}  // namespace pc
