// What every launcher does to drive the virtual PC from a host, whatever its window, sound and
// keys: it keeps the machine's clock in step with a clock of the host, and it sends the host's
// keys to the machine's keyboard as a PC keyboard sends them. The native launcher and the web
// page each add only their own screen, sound and key events.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/drive/pacer.h"
#include "platform/pc/pc.h"

namespace drive {

class Driver {
public:
    // With sound the machine keeps this much queued for the device: three of its periods,
    // enough to ride out a slow picture without the sound running dry.
    static constexpr pc::Time kSoundLead = 60'000 * pc::kMicrosecond;
    // Without sound nothing needs to wait in a queue: a frame ahead at most.
    static constexpr pc::Time kClockLead = pc::Vga::kFramePeriod;
    // A lag longer than this is a stopped or starved host, given up rather than raced through.
    static constexpr pc::Time kMaxLag = 250'000 * pc::kMicrosecond;
    // A keyboard sends a byte in about a millisecond (11 bits at its clock of 10 to 16 kHz).
    static constexpr pc::Time kScanCodeTime = 1'000 * pc::kMicrosecond;
    // The show looks at the keyboard once in 7 frames: a tap of Escape on the host is held
    // down for 8, so the look sees it.
    static constexpr pc::Time kEscapeTap = 8 * pc::Vga::kFramePeriod;

    // `lead`: how far the machine may run ahead of the host clock (kSoundLead or kClockLead);
    // none: the machine runs as fast as it can.
    Driver(pc::Pc& machine, std::optional<pc::Time> lead);

    bool paced() const { return pacer_.has_value(); }
    // How long the host must wait, its clock reading `host_now` (in simulated time), before
    // the machine may run on; 0 means run on, and unpaced it is always 0.
    pc::Time wait(pc::Time host_now);
    // The machine has fallen so far behind the host clock that its pictures should wait while
    // it catches up.
    bool behind(pc::Time host_now) const;
    // The machine stood still while it waited for a key: what the host clock did meanwhile
    // is not a lag.
    void waited_for_key(pc::Time host_now);
    // The scan codes of keys pressed or let go on the host, sent one after another from the
    // machine's present time on.
    void send_scan_codes(const std::vector<uint8_t>& codes);
    // The same for a host that tells when a key is let go (a window, a page): a tap shorter
    // than the show's look at the keyboard would be lost, so Escape's release waits until it
    // has been down kEscapeTap.
    void send_key_events(const std::vector<uint8_t>& codes);

private:
    pc::Pc& machine_;
    pc::Time lead_ = 0;
    std::optional<Pacer> pacer_;
    std::optional<pc::Time> escape_down_at_;
};

}  // namespace drive
