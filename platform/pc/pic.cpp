/*
 * Decodes writes to the interrupt controller's two ports and answers reads from its registers. A
 * command-port write with bit 4 set starts initialisation, and expect_ then decides what each
 * data-port write means until the port is the mask again. Registers change first, then the run
 * gate closes and the processor is told, so it looks at the new state.
 */
#include "platform/pc/pic.h"

namespace pc {

namespace {
constexpr uint8_t kIcw1Bit = 0x10;       // a command-port write with bit 4 set starts initialisation
constexpr uint8_t kIcw1Single = 0x02;    // no slave: ICW3 is skipped
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw4AutoEoi = 0x02;
constexpr uint8_t kOcw3Bit = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Specific = 0x40;
}  // namespace

void Pic::connect(Bus& bus, InterruptInput& processor, RunGate& gate) {
    processor_ = &processor;
    gate_ = &gate;
    bus.answer(kCommandPort, kDataPort, *this, Bus::Access::both);
}

void Pic::write(uint16_t port, uint8_t value) {
    write_register(port, value);
    gate_->close(RunGate::kController);
    // A new mask or mode may let a waiting request through.
    if (processor_) processor_->requests_changed();
}

void Pic::write_register(uint16_t port, uint8_t value) {
    if (port == kCommandPort) {
        if (value & kIcw1Bit) {
            // ICW1 clears the mask and selects the request register for reads.
            imr_ = 0;
            read_isr_ = false;
            auto_eoi_ = false;
            icw3_needed_ = !(value & kIcw1Single);
            icw4_needed_ = value & kIcw1NeedsIcw4;
            expect_ = Expect::icw2;
        } else if (value & kOcw3Bit) {
            // Without the read-register bit, the earlier choice of register stands.
            if (value & kOcw3ReadRegister) read_isr_ = value & kOcw3ReadIsr;
        } else if (value & kOcw2Eoi) {
            if (value & kOcw2Specific) {
                isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 7)));
            } else {
                // The lowest set bit is the highest priority in service: 0x0A becomes 0x08. With
                // none set, nothing changes.
                for (int line = 0; line < 8; ++line) {
                    if (isr_ & (1u << line)) {
                        isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
                        break;
                    }
                }
            }
        }
        return;
    }
    switch (expect_) {
    case Expect::icw2:
        vector_base_ = static_cast<uint8_t>(value & 0xF8);
        // After ICW1 of 0x11 both ICW3 and ICW4 follow; after 0x13 only ICW4. Until ocw is
        // reached, acknowledge() returns -1.
        expect_ = icw3_needed_ ? Expect::icw3 : (icw4_needed_ ? Expect::icw4 : Expect::ocw);
        break;
    case Expect::icw3:
        expect_ = icw4_needed_ ? Expect::icw4 : Expect::ocw;
        break;
    case Expect::icw4:
        auto_eoi_ = value & kIcw4AutoEoi;
        expect_ = Expect::ocw;
        break;
    case Expect::ocw:
        imr_ = value;  // OCW1
        break;
    }
}

uint8_t Pic::read(uint16_t port) {
    if (port == kDataPort) return imr_;
    return read_isr_ ? isr_ : irr_;
}

}  // namespace pc
