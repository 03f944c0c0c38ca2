#include "platform/pc/pc.h"

#include <algorithm>

#include "src/assets/font8x16.h"

namespace pc {

namespace {

Pc* g_current = nullptr;

constexpr uint8_t kTimerLine = 0;
constexpr uint8_t kKeyboardLine = 1;
// BIOS data area
constexpr uint16_t kBiosData = 0x0040;
constexpr uint16_t kLpt1Word = 0x08;
constexpr uint16_t kLpt2Word = 0x0A;
constexpr uint16_t kEquipmentWord = 0x10;
constexpr uint16_t kVideoModeByte = 0x49;
constexpr uint16_t kCursorWord = 0x50;  // column in the low byte, row in the high byte
constexpr uint16_t kTickDword = 0x6C;
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kBiosVideoMode = 0x1000;
constexpr uint16_t kBiosDisplayCombination = 0x101A;
constexpr uint16_t kBiosWait = 0x1586;
constexpr uint8_t kDisplayCombinationSupported = 0x1A;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr uint8_t kTextAttribute = 0x07;

bool same(machine::FarPtr a, machine::FarPtr b) { return a.segment == b.segment && a.offset == b.offset; }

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

void Pc::set_up_bios() {
    for (int v = 0; v < 256; ++v) {
        machine::FarPtr routine = kBiosIretRoutine;
        if (v == 0x08) routine = kBiosTimerRoutine;
        else if (v == 0x09) routine = kBiosKeyboardRoutine;
        else if (v > 0x09 && v <= 0x0F) routine = kBiosIrqRoutine;
        dos_.set_vector(static_cast<uint8_t>(v), routine);
    }
    memory_.write16(kBiosData, kLpt1Word, config_.lpt1);
    memory_.write16(kBiosData, kLpt2Word, config_.lpt2);
    const uint16_t printers = static_cast<uint16_t>((config_.lpt1 != 0) + (config_.lpt2 != 0));
    memory_.write16(kBiosData, kEquipmentWord, static_cast<uint16_t>(0x0020 | (printers << 14)));
    vga_.set_mode(3, memory_);
    memory_.write8(linear(kBiosData, kVideoModeByte), 3);
    if (config_.escape_at) keyboard_.schedule(*config_.escape_at, Keyboard::kEscapeMake);
}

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
inline void Pc::dispatch(uint8_t vector) {
    // The timer routine is looked up once per output sample: the entry's four bytes are
    // compared with those of the last lookup, so a write to the vector table is seen at once.
    const uint8_t* bytes = memory_.bytes.data() + vector * 4;
    const uint32_t entry = bytes[0] | bytes[1] << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    if (vector != looked_up_vector_ || entry != looked_up_entry_) look_up_routine(vector, entry);
    const machine::InterruptRoutine known = looked_up_routine_;
    // As the processor does: flags pushed, interrupts off, the routine, then IRET.
    const bool saved_flag = interrupt_flag_;
    interrupt_flag_ = false;
    ++interrupt_depth_;
    if (known) {
        known();
        if (vector == 0x08 && host_.timer_interrupt_served) host_.timer_interrupt_served();
    } else {
        run_bios_routine({static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)}, vector);
    }
    --interrupt_depth_;
    interrupt_flag_ = saved_flag;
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
    while (pit_.next_irq0 < other_events() && pit_.next_irq0 <= target) {
        now_ = std::max(now_, pit_.next_irq0);
        pit_.irq0_raised();
        if (pic_.raise_timer_line() && interrupt_flag_) {
            ++timer_interrupts_;
            dispatch(pic_.acknowledge(kTimerLine));
        }
        if (interrupt_flag_ && pic_.requests_unmasked()) deliver_interrupts();
    }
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
                                    [routine](const auto& r) { return same(r.first, routine); });
    looked_up_vector_ = vector;
    looked_up_entry_ = entry;
    looked_up_routine_ = found != routines_.end() ? found->second : nullptr;
}

[[gnu::noinline]] void Pc::run_bios_routine(machine::FarPtr routine, uint8_t vector) {
    if (same(routine, kBiosTimerRoutine)) {
        uint32_t ticks = memory_.read16(kBiosData, kTickDword) | (uint32_t{memory_.read16(kBiosData, kTickDword + 2)} << 16);
        ticks = ticks + 1 >= kTicksPerDay ? 0 : ticks + 1;
        memory_.write16(kBiosData, kTickDword, static_cast<uint16_t>(ticks));
        memory_.write16(kBiosData, kTickDword + 2, static_cast<uint16_t>(ticks >> 16));
        port_out(Pic::kCommandPort, 0x20);
    } else if (same(routine, kBiosKeyboardRoutine)) {
        port_in(Keyboard::kDataPort);
        port_out(Pic::kCommandPort, 0x20);
    } else if (same(routine, kBiosIrqRoutine)) {
        port_out(Pic::kCommandPort, 0x20);
    } else if (!same(routine, kBiosIretRoutine)) {
        char where[64];
        snprintf(where, sizeof where, "interrupt 0x%02X leads to %04X:%04X, where no routine is", vector,
                 routine.segment, routine.offset);
        throw Stop{StopReason::fault, where};
    }
}

machine::FarPtr Pc::register_routine(machine::InterruptRoutine routine) {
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

void Pc::bios_set_video_mode(uint8_t mode) {
    if (tracing) trace_service(kBiosVideoMode, mode);
    if (mode != 3 && mode != 0x13) return;  // the modes the intro uses are all this VGA models
    vga_.set_mode(mode, memory_);
    memory_.write8(linear(kBiosData, kVideoModeByte), mode);
    memory_.write16(kBiosData, kCursorWord, 0);
}

uint8_t Pc::bios_read_display_combination() {
    if (tracing) trace_service(kBiosDisplayCombination, 0);
    // A BIOS without the service returns with AX as it was called: AL still 0.
    return config_.vga_bios ? kDisplayCombinationSupported : 0;
}

void Pc::bios_wait_us(uint32_t microseconds) {
    if (tracing) trace_service(kBiosWait, static_cast<uint16_t>(microseconds));
    spend(static_cast<Time>(microseconds) * kMicrosecond);
}

void Pc::teletype(uint8_t character) {
    if (host_.console_out) host_.console_out(character);
    if (vga_.mode != 3) return;
    uint16_t cursor = memory_.read16(kBiosData, kCursorWord);
    int column = cursor & 0xFF;
    int row = cursor >> 8;
    switch (character) {
    case '\r': column = 0; break;
    case '\n': ++row; break;
    case '\b': column = std::max(column - 1, 0); break;
    case 7: break;  // the bell
    default: {
        const uint32_t cell = kTextScreen + static_cast<uint32_t>((row * kTextColumns + column) * 2);
        memory_.write8(cell, character);
        memory_.write8(cell + 1, kTextAttribute);
        if (++column == kTextColumns) {
            column = 0;
            ++row;
        }
        break;
    }
    }
    if (row == kTextRows) {
        std::copy(memory_.bytes.begin() + kTextScreen + kTextColumns * 2,
                  memory_.bytes.begin() + kTextScreen + kTextColumns * kTextRows * 2,
                  memory_.bytes.begin() + kTextScreen);
        for (int c = 0; c < kTextColumns; ++c) {
            memory_.write16(kTextScreen + static_cast<uint32_t>(((kTextRows - 1) * kTextColumns + c) * 2), 0x0720);
        }
        row = kTextRows - 1;
    }
    memory_.write16(kBiosData, kCursorWord, static_cast<uint16_t>(row << 8 | column));
}

Frame Pc::render() const { return vga_.render(memory_, Font8x16); }

}  // namespace pc
