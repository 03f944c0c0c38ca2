// The pacer on simulated host clocks: a machine that runs in 10 ms polls, each costing the
// host some time, and a host that sleeps exactly as long as it is told.
#include <gtest/gtest.h>

#include <vector>

#include "platform/drive/pacer.h"

namespace {

using pc::Time;
constexpr Time kMs = 1'000 * pc::kMicrosecond;
constexpr Time kPoll = 10 * kMs;
constexpr Time kLead = 60 * kMs;
constexpr Time kMaxLag = 250 * kMs;

struct Stall {
    Time at;      // simulated time after which the host stops
    Time length;  // host time it stands still
};

struct Paced {
    Time sim = 0;
    Time host = 0;
    Time slept = 0;
    Time dropped = 0;
    Time most_ahead = 0;
    std::vector<int64_t> ahead_after;  // per poll, once the host has slept, from the pacer's origin
};

Paced simulate(Time cost_per_poll, Time seconds, std::vector<Stall> stalls = {}) {
    drive::Pacer pacer(kLead, kMaxLag);
    Paced r;
    while (r.sim < seconds * pc::kSecond) {
        r.sim += kPoll;
        r.host += cost_per_poll;
        for (const Stall& s : stalls) {
            if (r.sim - kPoll < s.at && s.at <= r.sim) r.host += s.length;
        }
        const Time wait = pacer.wait(r.sim, r.host);
        r.host += wait;
        r.slept += wait;
        const int64_t ahead = pacer.ahead(r.sim, r.host);
        r.ahead_after.push_back(ahead);
        if (ahead > 0) r.most_ahead = std::max(r.most_ahead, static_cast<Time>(ahead));
    }
    r.dropped = pacer.dropped();
    return r;
}

TEST(Pacer, HoldsAFastMachineToTheHostClock) {
    for (const Time cost : {Time{0}, 1 * kMs, 9 * kMs}) {
        const Paced r = simulate(cost, 10);
        // Ten simulated seconds take ten host seconds, less the lead it may keep.
        EXPECT_GE(r.host + kLead, r.sim) << "cost " << cost / kMs << " ms";
        EXPECT_LE(r.host, r.sim) << "cost " << cost / kMs << " ms";
        EXPECT_LE(r.most_ahead, kLead);
        EXPECT_EQ(r.dropped, 0u);
    }
}

TEST(Pacer, ASlowHostIsNeverMadeToWait) {
    const Paced r = simulate(12 * kMs, 5);
    EXPECT_EQ(r.slept, 0u);
    // The lag grows by 2 ms a poll; each time it passes the limit it is given up, so the
    // machine never races through more than a quarter second to catch up.
    EXPECT_GT(r.dropped, 0u);
    for (const int64_t ahead : r.ahead_after) EXPECT_GE(ahead, -static_cast<int64_t>(kMaxLag));
}

TEST(Pacer, CatchesUpAShortStallWithoutDrift) {
    // 150 ms of host time lost at 2 s: the next polls run without waits until the machine is
    // back in step against the same origin, so at the end the host has taken as long as
    // without the stall.
    const Paced steady = simulate(1 * kMs, 6);
    const Paced stalled = simulate(1 * kMs, 6, {{2 * pc::kSecond, 150 * kMs}});
    EXPECT_EQ(stalled.dropped, 0u);
    EXPECT_EQ(stalled.sim, steady.sim);
    EXPECT_NEAR(static_cast<double>(stalled.host), static_cast<double>(steady.host), static_cast<double>(kPoll));
    // Right after the stall the machine is behind and is not held back.
    const size_t stall_poll = 2 * pc::kSecond / kPoll - 1;
    EXPECT_LT(stalled.ahead_after[stall_poll], 0);
    EXPECT_GT(stalled.ahead_after.back(), 0);
}

TEST(Pacer, GivesUpALongStallInsteadOfRacing) {
    const Paced stalled = simulate(1 * kMs, 6, {{2 * pc::kSecond, 3 * pc::kSecond}});
    // All of it but the lead the machine had when the host stopped.
    EXPECT_GE(stalled.dropped, 3 * pc::kSecond - kLead - kPoll);
    EXPECT_LE(stalled.dropped, 3 * pc::kSecond);
    // After it the machine is paced again, from the new origin, and never more than a lead ahead.
    for (size_t i = 2 * pc::kSecond / kPoll; i < stalled.ahead_after.size(); ++i) {
        EXPECT_GE(stalled.ahead_after[i], 0) << "poll " << i;
        EXPECT_LE(stalled.ahead_after[i], static_cast<int64_t>(kLead)) << "poll " << i;
    }
    EXPECT_NEAR(static_cast<double>(stalled.host - stalled.dropped), static_cast<double>(stalled.sim), static_cast<double>(kLead));
}

TEST(Pacer, AMachineWaitingForAKeyIsNotBehindAfterIt) {
    drive::Pacer pacer(kLead, kMaxLag);
    EXPECT_EQ(pacer.wait(100 * kMs, 100 * kMs), 0u);
    // The menu waited 5 host seconds with the simulated clock standing at 100 ms.
    pacer.resync(100 * kMs, 5100 * kMs);
    EXPECT_EQ(pacer.wait(110 * kMs, 5101 * kMs), 0u);
    EXPECT_EQ(pacer.wait(200 * kMs, 5101 * kMs), 39 * kMs) << "99 ms ahead, 60 of them allowed";
    EXPECT_EQ(pacer.dropped(), 0u);
}

TEST(Pacer, TheSoundQueueAsTheClock) {
    // With sound the host clock is the stream's position at the device: the machine sleeps
    // while more than the lead is queued and runs on as the device takes it.
    drive::Pacer pacer(kLead, kMaxLag);
    EXPECT_EQ(pacer.wait(100 * kMs, 0), 100 * kMs - kLead);
    EXPECT_EQ(pacer.wait(100 * kMs, 40 * kMs), 0u);
    EXPECT_EQ(pacer.ahead(100 * kMs, 40 * kMs), static_cast<int64_t>(60 * kMs));
    // A queue that ran dry reads as the machine's own time: no lag to give up.
    EXPECT_EQ(pacer.wait(300 * kMs, 300 * kMs), 0u);
    EXPECT_EQ(pacer.dropped(), 0u);
}

}  // namespace
