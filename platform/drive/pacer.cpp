/*
 * Turns the gap between the two clocks into a wait or, past max_lag_, into a new origin.
 */
#include "platform/drive/pacer.h"

namespace drive {

pc::Time Pacer::wait(pc::Time sim_now, pc::Time host_now) {
    const int64_t lead = ahead(sim_now, host_now);
    if (lead > static_cast<int64_t>(lead_)) return static_cast<pc::Time>(lead) - lead_;
    if (-lead > static_cast<int64_t>(max_lag_)) {
        dropped_ += static_cast<pc::Time>(-lead);
        resync(sim_now, host_now);
    }
    return 0;
}

void Pacer::resync(pc::Time sim_now, pc::Time host_now) {
    // With this offset ahead() gives 0 for these same readings.
    offset_ = static_cast<int64_t>(host_now) - static_cast<int64_t>(sim_now);
}

}  // namespace drive
