// The master 8259A interrupt controller: the initialisation sequence, the mask, the request and
// in-service registers, fixed priority (line 0 highest), normal and automatic end of interrupt.
// The slave on line 2 is not modelled; nothing raises its lines.
#pragma once

#include <cstdint>

namespace pc {

struct Pic {
    static constexpr uint16_t kCommandPort = 0x20;
    static constexpr uint16_t kDataPort = 0x21;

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

    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port) const;

    void raise(int line) { irr = static_cast<uint8_t>(irr | (1u << line)); }
    // The line the processor would be interrupted by now, or -1: unmasked, requested, and no
    // line of the same or higher priority in service.
    int pending() const;
    // Some unmasked line is requested: only then can pending() find one.
    bool requests_unmasked() const { return (irr & ~imr) != 0; }
    // A rising edge of line 0, the highest priority, once per timer edge. It is latched; when
    // `deliver` (the processor takes interrupts) and nothing blocks line 0, which only the
    // mask, line 0 in service or an unfinished initialisation can, it is acknowledged at once
    // and true is returned: the vector is vector_base.
    bool timer_edge(bool deliver) {
        if (deliver && expect == Expect::ocw && ((imr | isr) & 1) == 0) {
            acknowledge(0);
            return true;
        }
        irr = static_cast<uint8_t>(irr | 1);
        return false;
    }
    // The interrupt acknowledge cycle: the request moves to in-service (unless automatic EOI)
    // and the controller answers with the vector. A request taken at the edge that latched it
    // has mostly nothing to clear, and then nothing is stored.
    uint8_t acknowledge(int line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (irr & bit) irr = static_cast<uint8_t>(irr & ~bit);
        if (!auto_eoi) isr = static_cast<uint8_t>(isr | bit);
        return static_cast<uint8_t>(vector_base + line);
    }
};

}  // namespace pc
