// The master 8259A interrupt controller: the initialisation sequence, the mask, the request and
// in-service registers, fixed priority (line 0 highest), normal and automatic end of interrupt.
// The slave on line 2 is not modelled; nothing raises its lines.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"
#include "src/machine/hardware.h"

namespace pc {

// The processor's side of the controller's INTR output.
class InterruptInput {
public:
    // The controller's registers changed: a request that waited may come through now.
    virtual void requests_changed() = 0;

protected:
    ~InterruptInput() = default;
};

struct Pic final : Chip {
    static constexpr uint16_t kCommandPort = hw::kPicCommandPort;
    static constexpr uint16_t kDataPort = hw::kPicDataPort;

    uint8_t irr = 0;           // requests latched on a rising edge, waiting to be taken
    uint8_t isr = 0;           // lines being served (never set in automatic-EOI mode)
    uint8_t imr = 0xB8;        // as the BIOS leaves it at the DOS prompt
    uint8_t vector_base = 0x08;
    bool auto_eoi = false;
    bool read_isr = false;     // OCW3: which register a read of the command port returns

    enum class Expect : uint8_t { ocw, icw2, icw3, icw4 };
    Expect expect = Expect::ocw;
    bool icw3_needed = false;
    bool icw4_needed = false;

    void connect(Bus& bus, InterruptInput& processor);
    void write(uint16_t port, uint8_t value) override;
    uint8_t read(uint16_t port) override;

    // Counts every change to the registers that a write or a request can make: a run of timer
    // edges taken at once (Pc::take_timer_edges) asks it, not each register, after each edge.
    uint64_t changes = 0;

    void raise(int line) {
        irr = static_cast<uint8_t>(irr | (1u << line));
        ++changes;
    }
    // A request on line 0 would be acknowledged at once and leave the registers as they were:
    // the line unmasked and not in service, automatic EOI, and no other request that could come
    // through after it. Line 0 has the highest priority, so nothing in service blocks it.
    bool takes_line0_alone() const {
        return expect == Expect::ocw && auto_eoi && (irr & ~imr) == 0 && ((imr | isr) & 1) == 0;
    }
    // The line the processor would be interrupted by now, or -1: unmasked, requested, and no
    // line of the same or higher priority in service.
    int pending() const {
        const uint8_t ready = static_cast<uint8_t>(irr & ~imr);
        if (ready == 0 || expect != Expect::ocw) return -1;
        // The highest priority line that is either ready or in service decides.
        const int line = __builtin_ctz(ready | isr);
        return (isr >> line) & 1 ? -1 : line;
    }
    // The acknowledge cycle for the line pending() would give, in one step: the line, its
    // request moved to in-service (unless automatic EOI), or -1 when none is pending.
    int acknowledge_pending() {
        const uint8_t ready = static_cast<uint8_t>(irr & ~imr);
        if (ready == 0 || expect != Expect::ocw) return -1;
        const int line = __builtin_ctz(ready | isr);
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (isr & bit) return -1;
        irr = static_cast<uint8_t>(irr & ~bit);
        if (!auto_eoi) isr = static_cast<uint8_t>(isr | bit);
        return line;
    }
    // Some unmasked line is requested: only then can pending() find one.
    bool requests_unmasked() const { return (irr & ~imr) != 0; }
    // The interrupt acknowledge cycle: the request moves to in-service (unless automatic EOI)
    // and the controller answers with the vector.
    uint8_t acknowledge(int line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (irr & bit) irr = static_cast<uint8_t>(irr & ~bit);
        if (!auto_eoi) isr = static_cast<uint8_t>(isr | bit);
        return static_cast<uint8_t>(vector_base + line);
    }

private:
    void write_register(uint16_t port, uint8_t value);

    InterruptInput* processor_ = nullptr;
};

}  // namespace pc
