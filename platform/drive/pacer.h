// Keeps the virtual PC's simulated clock in step with a clock of the host. The machine runs
// unhindered and asks, at its retraces and polls, how long to sleep; the pacer never changes
// what the machine computes, only when the host lets it go on.
//
// The host clock is whatever the launcher trusts: the position of the audio device in the
// stream it was sent (the usual way for emulators: sound never runs dry and never piles up),
// or the host's monotonic clock when there is no sound. Both are given in simulated time.
#pragma once

#include <cstdint>

#include "platform/pc/clock.h"

namespace drive {

class Pacer {
public:
    // `lead`: how far the machine may run ahead of the host clock (with sound: how much is
    // queued for the device). `max_lag`: a lag beyond this is given up instead of caught up.
    Pacer(pc::Time lead, pc::Time max_lag) : lead_(lead), max_lag_(max_lag) {}

    // How long the host must wait before the machine may run on from `sim_now`, when the
    // host clock reads `host_now`; 0 means run on. A lag up to max_lag is caught up by
    // running without waits until the machine is ahead again, against the same origin, so
    // the two clocks do not drift apart; a longer one (a stopped process, a host far too
    // slow) moves the origin, and the machine goes on from where the host now is.
    pc::Time wait(pc::Time sim_now, pc::Time host_now);
    // The machine stood still on purpose (it waited for a key without simulated time
    // passing): what the host clock did meanwhile is not a lag.
    void resync(pc::Time sim_now, pc::Time host_now);
    // How far the machine is ahead of the host clock (negative: behind).
    int64_t ahead(pc::Time sim_now, pc::Time host_now) const {
        return static_cast<int64_t>(sim_now) - (static_cast<int64_t>(host_now) - offset_);
    }
    // The total of the lags given up so far.
    pc::Time dropped() const { return dropped_; }

private:
    pc::Time lead_;
    pc::Time max_lag_;
    // Host reading minus the simulated time it stands for; signed, since a resync may find
    // the host behind the machine.
    int64_t offset_ = 0;
    pc::Time dropped_ = 0;
};

}  // namespace drive
