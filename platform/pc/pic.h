// The master 8259A interrupt controller: the initialisation sequence, the mask, the request and
// in-service registers, fixed priority (line 0 highest), normal and automatic end of interrupt.
// The slave on line 2 is not modelled; nothing raises its lines.
#pragma once

#include <cstdint>

#include "platform/pc/bus.h"
#include "platform/pc/run_gate.h"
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

class Pic final : public Chip {
public:
    static constexpr uint16_t kCommandPort = hw::kPicCommandPort;
    static constexpr uint16_t kDataPort = hw::kPicDataPort;

    enum class Expect : uint8_t { ocw, icw2, icw3, icw4 };

    // The processor's INTR input, and the run of timer edges that any change of the registers
    // ends.
    void connect(Bus& bus, InterruptInput& processor, RunGate& gate);
    void write(uint16_t port, uint8_t value) override;
    uint8_t read(uint16_t port) override;

    // A rising edge on `line`: its request is latched until acknowledged.
    void raise(int line) {
        irr_ = static_cast<uint8_t>(irr_ | (1u << line));
        gate_->close(RunGate::kController);
    }
    // The interrupt acknowledge cycle, as the processor runs it when its flag lets INTR in: the
    // highest-priority line that is unmasked, requested and not blocked by a line of the same
    // or higher priority in service; its request moves to in-service (unless automatic EOI).
    // Returns the line, or -1 when none would interrupt, which changes nothing.
    int acknowledge() {
        const uint8_t ready = static_cast<uint8_t>(irr_ & ~imr_);
        if (ready == 0 || expect_ != Expect::ocw) return -1;
        // The highest priority line that is either ready or in service decides.
        const int line = __builtin_ctz(ready | isr_);
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (isr_ & bit) return -1;
        irr_ = static_cast<uint8_t>(irr_ & ~bit);
        if (!auto_eoi_) isr_ = static_cast<uint8_t>(isr_ | bit);
        return line;
    }
    // A request on line 0 would be acknowledged at once and leave the registers as they were:
    // the line unmasked and not in service, automatic EOI, and no other request that could come
    // through after it. Line 0 has the highest priority, so nothing in service blocks it.
    bool takes_line0_alone() const {
        return expect_ == Expect::ocw && auto_eoi_ && (irr_ & ~imr_) == 0 && ((imr_ | isr_) & 1) == 0;
    }

    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }
    uint8_t vector_base() const { return vector_base_; }
    bool auto_eoi() const { return auto_eoi_; }
    Expect expect() const { return expect_; }

private:
    void write_register(uint16_t port, uint8_t value);

    uint8_t irr_ = 0;           // requests latched on a rising edge, waiting to be taken
    uint8_t isr_ = 0;           // lines being served (never set in automatic-EOI mode)
    uint8_t imr_ = 0xB8;        // as the BIOS leaves it at the DOS prompt
    uint8_t vector_base_ = 0x08;
    bool auto_eoi_ = false;
    bool read_isr_ = false;     // OCW3: which register a read of the command port returns
    Expect expect_ = Expect::ocw;
    bool icw3_needed_ = false;
    bool icw4_needed_ = false;

    InterruptInput* processor_ = nullptr;
    RunGate* gate_ = &unread_run_gate;
};

}  // namespace pc
