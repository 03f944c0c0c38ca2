// Whether a run of timer edges may go on (Pc::take_timer_edges). While music plays nearly
// every event is a timer edge, due alone and served at once by the intro's routine; the run
// takes such edges one after another without asking the whole event path, and this gate is
// what says that its answers still hold. The chips that could change an answer close it, and
// the run looks at it once after each edge; it opens it again as it starts.
//
// Every reason a run of edges ends, in one place:
// - the controller's registers changed (closed by the Pic): a request, a mask or a mode may
//   now come through before the next edge, or the timer's line may no longer be acknowledged
//   at once and in automatic end-of-interrupt mode;
// - an event source other than the run's own moved (closed by the schedule): it may now be
//   due before the next edge;
// - the dispatch looked up a vector's routine anew, or a routine was registered (closed by
//   the Pc): the timer's vector may no longer lead to the routine the run calls;
// - the routine rewrote the timer's vector entry in memory (seen by the run itself, which
//   compares the entry after each edge: the intro writes memory without the gate);
// - the routine moved the count a watcher follows (seen by the run itself, as the watch's
//   call must come after that edge; Pc::watch_count);
// - the next event is not the next edge, or is not before the host's poll: the run takes the
//   edges due before it, and the card's fetches among them, and ends there. The gate opens
//   for that many edges and counts them down, so that one question after each edge says
//   whether the run goes on, closed or not.
#pragma once

#include <cstdint>

namespace pc {

class RunGate {
public:
    enum Reason : uint8_t {
        kController = 1,
        kSchedule = 2,
        kRoutine = 4,
    };

    // Closing leaves the run no edge to go on to: it ends after the edge it is taking.
    void close(Reason why) {
        closed_ = static_cast<uint8_t>(closed_ | why);
        edges_ = 0;
    }
    bool closed() const { return closed_ != 0; }
    // Whether `why` closed it since it was last opened.
    bool closed_by(Reason why) const { return (closed_ & why) != 0; }
    // Opens it for a run that may go on from its first edge to `edges` more.
    void open(int64_t edges) {
        closed_ = 0;
        edges_ = edges;
    }
    // The run has taken an edge: whether it may go on to another. The count and the reasons
    // are one object so that the run asks once after each edge whether it goes on.
    bool go_on() { return --edges_ >= 0; }

private:
    // Closed at first: the run asks every question once before its first edge.
    uint8_t closed_ = kController | kSchedule | kRoutine;
    int64_t edges_ = 0;
};

// The gate a controller or a schedule closes when no machine runs timer edges through it (as a
// test builds one on its own): one for all of them, which nothing reads.
inline RunGate unread_run_gate;

}  // namespace pc
