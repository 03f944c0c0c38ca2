#include "platform/pc/pc.h"

#include <algorithm>

#include "src/assets/font8x16.h"

namespace pc {

namespace {

Pc* g_current = nullptr;

}  // namespace

const char* exit_word(StopReason reason) {
    switch (reason) {
    case StopReason::dos_terminate: return "dos-terminate";
    case StopReason::keys_exhausted: return "keys-exhausted";
    case StopReason::interrupted: return "interrupted";
    case StopReason::power_off: return "power-off";
    case StopReason::output_failed: return "output-failed";
    case StopReason::fault: return "fault";
    }
    return "fault";
}

Pc::Pc(Config config) : config_(std::move(config)), recorder_(config_.audio_rate_hz, config_.analog), dos_(*this) {
    previous_ = g_current;
    g_current = this;
    current_memory = memory_.bytes.data();
    // The machine's assembly: each chip on the bus, with the schedule if it falls due. Events
    // due at the same moment are taken in this order: timer, retrace, card, keys, host poll.
    pic_.connect(bus_, *this, run_gate_);
    pit_.connect(bus_, events_, now_, pic_, speaker_);
    speaker_.connect(bus_, now_, pit_.channels[2], recorder_);
    vga_.connect(bus_, events_, now_);
    vga_.on_retrace = [this](uint64_t retrace) {
        if (host_.retrace) host_.retrace(retrace);
    };
    dma_.connect(bus_);
    sound_blaster_.base_port = config_.sb_port;
    sound_blaster_.irq_line = config_.sb_irq;
    sound_blaster_.dma_channel = config_.sb_dma;
    // The card is connected before the printer ports: a card at 270h answers the reads of
    // 27Ah, where it has its data port and LPT2 its control register; writes there, which the
    // card does not decode, reach the printer.
    if (config_.sound_blaster) sound_blaster_.connect({bus_, events_, now_, dma_, memory_, recorder_, pic_});
    keyboard_.connect(bus_, events_, now_, pic_);
    lpt_[0].connect(config_.lpt1, bus_, now_, recorder_);
    lpt_[1].connect(config_.lpt2, bus_, now_, recorder_);
    ParallelPort::pair(lpt_[0], lpt_[1]);
    for (int i = 0; i < 2; ++i) {
        const uint16_t control = static_cast<uint16_t>(lpt_[i].base + ParallelPort::kControlOffset);
        if (lpt_[i].base == 0) continue;
        if (bus_.writer(lpt_[i].base) == &lpt_[i]) printer_ports_.data[i] = lpt_[i].base;
        if (bus_.writer(control) == &lpt_[i]) printer_ports_.control[i] = control;
    }
    host_poll_.slot = events_.add(host_poll_);
    events_.set(host_poll_.slot, host_poll_.next);

    bios_.set_up();
    if (config_.escape_at) keyboard_.schedule(*config_.escape_at, Keyboard::kEscapeMake);
    dos_.load_program();
    stack_segment_ = static_cast<uint16_t>(dos_.prefix_segment() + 0x10 + kImageParagraphs - machine::kStackBytes / 16);
    // What the screen shows when the program starts: the prompt it was started from.
    for (const char c : std::string_view("C:\\>ZYKINTRO\r\n")) bios_.teletype(static_cast<uint8_t>(c));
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
    spend_port_access();
    const uint8_t value = bus_.read(port);
    if (tracing) trace_port(TraceEntry::Kind::port_read, port, value, 8);
    return value;
}

uint8_t Pc::port_in_until(uint16_t port, uint8_t mask, uint8_t expected) {
    for (;;) {
        const uint8_t value = port_in(port);
        if ((value & mask) == expected) return value;
        // A traced run keeps every read in the trace; in an interrupt routine no time passes.
        if (tracing || processor_.interrupt_depth != 0) continue;
        // Reads at now + k port accesses answer `value` while that is before `until`.
        const Time until = bus_.steady_until(port, now_);
        if (until <= now_ + kPortAccessTime) continue;
        const Time reads = (until - now_ - 1) / kPortAccessTime;
        pass_time(now_ + reads * kPortAccessTime);
    }
}

void Pc::port_out16(uint16_t port, uint16_t value) {
    // One bus cycle: the low byte to the port, the high byte to the next.
    spend_port_access();
    if (tracing) trace_port(TraceEntry::Kind::port_write, port, value, 16);
    bus_.write(port, static_cast<uint8_t>(value));
    bus_.write(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// Out of line, so that port_out, inlined into the timer routines, stays small: the routines
// never take this way while untraced.
[[gnu::noinline]] void Pc::port_out_timed(uint16_t port, uint8_t value) {
    spend_port_access();
    if (tracing) trace_port(TraceEntry::Kind::port_write, port, value, 8);
    bus_.write(port, value);
}

void Pc::trace_port(TraceEntry::Kind kind, uint16_t port, uint16_t value, uint8_t width) {
    trace.push_back({kind, now_, port, value, width, processor_.interrupt_depth > 0, {}});
}

void Pc::record_to_now() {
    speaker_.catch_up(now_);
    recorder_.advance_to(now_);
}

// ---- time and interrupts

// While music plays nearly every event is a timer edge, tens of thousands a second: the
// interrupts are taken here inline, so that an edge costs no call besides its own.
[[gnu::always_inline]] inline void Pc::take_next_event() {
    now_ = std::max(now_, events_.next());
    // A timer edge alone is taken without the call through the schedule.
    if (events_.alone(now_) == pit_.slot()) {
        pit_.take_event();
    } else {
        events_.take_due(now_);
    }
    take_interrupts();
}

namespace {
// A vector's entry in the table, its four bytes as one word: the offset in the low half.
uint32_t entry_at(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24; }
}  // namespace

// While music plays, nearly every event is a timer edge alone, served by the intro's routine
// with nothing else pending: such a run of edges is taken here without take_next_event's
// questions, whose answers stay as they are until the run's gate closes (run_gate.h says why
// it does). The routine returns with the interrupt flag and the depth as they were, the clock
// stands still in it, and only the host could install a hook or start tracing (a traced run
// takes every edge the whole way, where its writes are noted). Out of line, so that its own
// few values stay in registers across the routine's calls (the page's build inlines it again
// into its one caller).
[[gnu::noinline]] void Pc::take_timer_edges(Time last) {
    const Time at = events_.next();
    // The edges up to `until` are each due alone, and taken before the host's poll; so are a
    // card's fetches between them when the card's is the next event (a card off the bus
    // never fetches).
    const Time fetch = sound_blaster_.fetch_due_second(events_);
    const Time until = std::min(last, (fetch != kNever ? events_.third() : events_.second()) - 1);
    if (at > until || at < now_ || events_.alone(at) != pit_.slot() || pit_.period() == 0 || !same(processor_, kRunOutside) ||
        host_.timer_interrupt_served || tracing) {
        return;
    }
    // What the controller and the last lookup say changes only when one of them closed the
    // gate: the card's line at the end of a transfer ends the run, and the next asks again
    // only then.
    const uint8_t vector = static_cast<uint8_t>(pic_.vector_base() + Pit::kTimerLine);
    if (!timer_path_checked_ || run_gate_.closed_by(RunGate::kController) || run_gate_.closed_by(RunGate::kRoutine)) {
        timer_path_checked_ = pic_.takes_line0_alone() && vector == looked_up_vector_ && looked_up_routine_;
        if (!timer_path_checked_) return;
    }
    const uint8_t* entry = memory_.bytes.data() + vector * 4;
    if (entry_at(entry) != looked_up_entry_) return;
    // The card's fetches among the edges are the run's own while it lasts: the card's entry
    // stands past the run, so that every edge but the last stays the first event.
    if (fetch != kNever) sound_blaster_.hold_for_run(until + 1);
    const Time period = pit_.period();
    const uint64_t edges = pit_.edges_by(until);
    // Every edge of the run but its last stays the first event and is taken in the run's
    // loop, which from its first edge may go on to all but the last of the others.
    run_gate_.open(static_cast<int64_t>(edges) - 2);
    // Between the edges of a run nothing runs but the run itself and the card's fetches,
    // which ask nothing of the processor: it stands inside the routine for the whole run and
    // steps out where the run ends.
    set_processor(kRunInside);
    // With a card's fetch due inside the run, each fetch before an edge is taken before that
    // edge's routine, as the whole event path would; without, the loop asks nothing about it,
    // nor about a count nobody watches.
    const bool watched = watched_count_ != &kUnwatched;
    Time next;
    if (fetch == kNever) {
        next = watched ? take_timer_run<false, true>(at, edges, fetch, entry) : take_timer_run<false, false>(at, edges, fetch, entry);
    } else {
        next = watched ? take_timer_run<true, true>(at, edges, fetch, entry) : take_timer_run<true, false>(at, edges, fetch, entry);
        sound_blaster_.end_of_run();
    }
    set_processor(kRunOutside);
    // The run's edges rose a period apart, from `at` up to the one before `next`.
    timer_edges_served_at_once_ += (next - at) / period;
    // After the last edge's routine, as the whole event path goes on after a routine: the
    // watch's call if the routine moved the count, then the interrupts that came through
    // meanwhile (the card's line at the end of its transfer, or one the routine unmasked).
    look_at_watched_count();
    if (run_gate_.closed_by(RunGate::kController)) take_interrupts();
}

// The card's fetches due before the edge at `next`, which a run takes between that edge and
// the one before; false where the run ends there: the card's line at the end of its transfer
// came up, or a fetch falls due at the edge's own moment, which the whole event path takes
// with the edge in the order of their slots. An edge with no fetch before it, as most are,
// is answered by the first comparison. A fetch asks nothing of the clock, which moves to it
// only where it ends the transfer: the card's interrupt is taken at that moment.
[[gnu::always_inline]] inline bool Pc::take_fetches_of_run(Time& fetch, Time next) {
    if (fetch > next) return true;
    Time at;
    do {
        if (fetch == next) return false;
        at = fetch;
        fetch = sound_blaster_.take_fetch_of_run(at);
    } while (fetch <= next);
    // Only the transfer's last byte can raise the line, and after it no fetch is due.
    if (fetch == kNever && run_gate_.closed_by(RunGate::kController)) {
        now_ = at;
        return false;
    }
    return true;
}

// Whether the run goes on to the edge at `next`: the card's fetches due before it taken,
// where the run has them, and the timer's vector entry as the last lookup left it.
template <bool kFetches>
[[gnu::always_inline]] inline bool Pc::reaches_edge(Time next, Time& fetch, const uint8_t* entry, const uint32_t& entry_value) {
    if constexpr (kFetches) {
        if (!take_fetches_of_run(fetch, next)) return false;
    }
    return entry_at(entry) == entry_value;
}

// The run's values are the loop's own, each a local: in a record, a lambda's captures among
// them, they would live in memory, which the routine's call could change, and be loaded again
// after every edge (the page's compiler does so: it inlines the call only after its own
// optimisation, and passes a record by its address). A watched run has two values more, the
// watched count and the value last seen, and a run with the card's fetches has the fetch and
// the card's own; each keeps those in registers instead of the routine and its entry, which it
// reads where the last lookup keeps them, each a memory operand of the call and of the entry's
// comparison: a new lookup closes the gate, so both hold for every edge the run goes on to,
// and the run's values need not leave their registers. The run takes `edges` edges from
// `edge` on, or fewer where the gate closes; returns the edge after the last it took.
template <bool kFetches, bool kWatched>
Time Pc::take_timer_run(Time edge, uint64_t edges, Time fetch, const uint8_t* entry) {
    const uint32_t own_entry_value = looked_up_entry_;
    const machine::InterruptRoutine own_routine = looked_up_routine_;
    const uint32_t& entry_value = kWatched || kFetches ? looked_up_entry_ : own_entry_value;
    const machine::InterruptRoutine& routine = kWatched || kFetches ? looked_up_routine_ : own_routine;
    const uint32_t* const watched = watched_count_;
    const uint32_t seen = watched_seen_;
    // The edge: line 0 goes up and is acknowledged at once, which leaves the controller as it
    // was; the following edge is scheduled. Each but the run's last is due before every other
    // event, the schedule's order stays as it is, and the gate says whether the run goes on:
    // to another such edge, or to the last, or, closed, to none. Before either, the card's
    // fetches due by then are taken, and none after a routine that closed the gate, and the
    // routine must have left the timer's vector entry as it was (reaches_edge). The loop asks
    // that in two places, one for each answer of the gate, so that the gate's one question
    // after each edge is the loop's only test of it.
    if (edges > 1) {
        for (;;) {
            now_ = edge;
            edge = pit_.serve_edge_at_once(edge, events_, true);
            routine();
            if (kWatched && *watched != seen) return edge;
            if (!run_gate_.go_on()) {
                if (run_gate_.closed()) return edge;
                break;
            }
            if (!reaches_edge<kFetches>(edge, fetch, entry, entry_value)) return edge;
        }
        if (!reaches_edge<kFetches>(edge, fetch, entry, entry_value)) return edge;
    }
    // The last, which moves the PIT's entry to its place among the others.
    now_ = edge;
    const Time after = pit_.serve_edge_at_once(edge, events_, false);
    routine();
    return after;
}

// The clock stands before the poll's time whenever time starts to pass (the poll moves on
// as it is taken), and this loop never takes an event at or after it.
[[gnu::noinline]] void Pc::take_events_before_poll(Time target) {
    const Time last = std::min(target, host_poll_.next - 1);
    while (events_.next() <= last) {
        take_timer_edges(last);
        if (events_.next() > last) break;
        take_next_event();
    }
    if (events_.next() > target) now_ = target;
}

[[gnu::noinline]] void Pc::pass_time_through_polls(Time target) {
    do {
        take_next_event();  // the host's poll, with whatever falls due with it
        take_events_before_poll(target);
    } while (events_.next() <= target);
}

[[gnu::noinline]] void Pc::pass_time_out_of_line(Time target) { pass_time(target); }

void Pc::HostPoll::take_event() {
    next += kHostPollPeriod;
    pc.events_.set(slot, next);
    pc.record_to_now();
    if (pc.host_.poll) pc.host_.poll();
}

void Pc::set_interrupt_flag(bool enabled) {
    processor_.interrupt_flag = enabled;
    if (enabled) deliver_interrupts();
}

void Pc::deliver_interrupts() { take_interrupts(); }

inline void Pc::dispatch(uint8_t vector, Processor outside) {
    // The timer routine is looked up once per output sample: the entry's four bytes are
    // compared with those of the last lookup, so a write to the vector table is seen at once.
    const uint32_t entry = entry_at(memory_.bytes.data() + vector * 4);
    if (vector != looked_up_vector_ || entry != looked_up_entry_) look_up_routine(vector, entry);
    const machine::InterruptRoutine known = looked_up_routine_;
    set_processor(in_routine(outside));
    if (known) {
        known();
        if (vector == 0x08) {
            ++timer_interrupts_served_;
            if (host_.timer_interrupt_served) host_.timer_interrupt_served();
            look_at_watched_count();
        }
    } else {
        bios_.run_routine({static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)}, vector);
    }
    set_processor(outside);
}

machine::FarPtr Pc::ivt(uint8_t vector) const {
    return {memory_.read16(0, static_cast<uint16_t>(vector * 4 + 2)), memory_.read16(0, static_cast<uint16_t>(vector * 4))};
}

void Pc::look_up_routine(uint8_t vector, uint32_t entry) {
    const machine::FarPtr routine{static_cast<uint16_t>(entry >> 16), static_cast<uint16_t>(entry)};
    const auto found = std::find_if(routines_.begin(), routines_.end(),
                                    [routine](const auto& r) { return same_address(r.first, routine); });
    looked_up_vector_ = vector;
    run_gate_.close(RunGate::kRoutine);
    looked_up_entry_ = entry;
    looked_up_routine_ = found != routines_.end() ? found->second : nullptr;
}

void Pc::watch_count(const uint32_t* count, std::function<void()> moved) {
    watched_count_ = count ? count : &kUnwatched;
    watched_seen_ = *watched_count_;
    count_moved_ = count ? std::move(moved) : nullptr;
}

void Pc::count_moved() {
    watched_seen_ = *watched_count_;
    count_moved_();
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
    run_gate_.close(RunGate::kRoutine);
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

void Pc::trace_service(uint16_t service, uint16_t value, std::string text) {
    trace.push_back({TraceEntry::Kind::service, now_, service, value, 0, processor_.interrupt_depth > 0, std::move(text)});
}

Frame Pc::render() const { return vga_.render(memory_, Font8x16); }

}  // namespace pc
