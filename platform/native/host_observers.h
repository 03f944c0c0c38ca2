// Those who watch the machine from the host's side (the outputs, the front end), each list
// called in the order its entries were added, so who runs first is said where they are added
// and not by who captured whom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/pc.h"

namespace native {

struct HostObservers {
    std::vector<std::function<void()>> polls;                  // every host poll
    std::vector<std::function<void(uint64_t retrace)>> retraces;  // every vertical retrace
    std::vector<std::function<void(const int16_t* frames, size_t count)>> sound;  // the recorder's frames

    // One caller of each list in the machine's host and recorder; an empty list installs
    // none, so what nobody watches costs nothing. The lists must outlive the run.
    void install(pc::Pc& machine) const {
        pc::Host& host = machine.host();
        if (!polls.empty()) {
            host.poll = [this] {
                for (const auto& poll : polls) poll();
            };
        }
        if (!retraces.empty()) {
            host.retrace = [this](uint64_t retrace) {
                for (const auto& observer : retraces) observer(retrace);
            };
        }
        if (!sound.empty()) {
            machine.recorder().sink = [this](const int16_t* frames, size_t count) {
                for (const auto& sink : sound) sink(frames, count);
            };
        }
    }
};

}  // namespace native
