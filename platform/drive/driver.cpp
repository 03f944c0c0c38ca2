/*
 * Without a lead no pacer is made, so wait() gives 0 and behind() is false. Scan codes go to the
 * keyboard with times counted from the machine's own clock, not the host's.
 */
#include "platform/drive/driver.h"

namespace drive {

Driver::Driver(pc::Pc& machine, std::optional<pc::Time> lead) : machine_(machine) {
    if (!lead) return;
    lead_ = *lead;
    pacer_.emplace(lead_, kMaxLag);
}

pc::Time Driver::wait(pc::Time host_now) { return pacer_ ? pacer_->wait(machine_.now(), host_now) : 0; }

bool Driver::behind(pc::Time host_now) const {
    // True while still slightly ahead: with kSoundLead's 60 ms, once less than 20 ms of lead is
    // left.
    return pacer_ && pacer_->ahead(machine_.now(), host_now) < static_cast<int64_t>(lead_ / 3);
}

void Driver::waited_for_key(pc::Time host_now) {
    if (pacer_) pacer_->resync(machine_.now(), host_now);
}

void Driver::send_scan_codes(const std::vector<uint8_t>& codes) {
    pc::Time at = machine_.now();
    for (const uint8_t code : codes) {
        machine_.keyboard().schedule(at, code);
        at += kScanCodeTime;
    }
}

void Driver::send_key_events(const std::vector<uint8_t>& codes) {
    constexpr uint8_t kEscapeBreak = pc::Keyboard::kEscapeMake | pc::Keyboard::kBreakBit;
    std::vector<uint8_t> now;
    for (const uint8_t code : codes) {
        // Repeated makes of a held Escape keep the time of the first.
        if (code == pc::Keyboard::kEscapeMake && !escape_down_at_) escape_down_at_ = machine_.now();
        if (code == kEscapeBreak && escape_down_at_) {
            // Let go after 3 frames, Escape is released 5 frames from now; held 8 or more, at
            // once.
            const pc::Time release = *escape_down_at_ + kEscapeTap;
            escape_down_at_.reset();
            if (release > machine_.now()) {
                machine_.keyboard().schedule(release, code);
                continue;
            }
        }
        now.push_back(code);
    }
    send_scan_codes(now);
}

}  // namespace drive
