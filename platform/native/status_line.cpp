/*
 * Builds the one-line status text for a given width. Each part lists its wordings from longest to
 * shortest, and while the joined line is too wide, a fixed order of steps shortens or drops one
 * part at a time.
 */
#include "platform/native/status_line.h"

#include <array>
#include <vector>

#include "platform/drive/launcher_keys.h"

namespace native {

namespace {

constexpr char kSeparator[] = " | ";

// A part of the line in the forms it can take, from the whole one to the shortest; a part out
// of forms is left out.
struct Part {
    std::vector<std::string> forms;
    size_t form = 0;
    const std::string* text() const { return form < forms.size() ? &forms[form] : nullptr; }
};

std::string joined(const std::array<Part, 4>& parts) {
    std::string line;
    for (const Part& part : parts) {
        const std::string* text = part.text();
        if (!text) continue;
        // Added only between parts that are shown, so a dropped one leaves no stray separator.
        if (!line.empty()) line += kSeparator;
        line += *text;
    }
    return line;
}

}  // namespace

std::string status_line(const StatusFacts& facts, size_t columns) {
    enum { kName, kPosition, kVolume, kKeys };
    std::array<Part, 4> parts;
    parts[kName].forms = {"zyk-intro"};
    if (const auto& at = facts.position) {
        // Entries count from 0: entry 3 of a song of 20 reads "3/19".
        const std::string entry = std::to_string(at->entry) + "/" + std::to_string(at->song_length - 1);
        const std::string pattern = std::to_string(at->pattern), row = std::to_string(at->row);
        parts[kPosition].forms = {"order " + entry + ", pattern " + pattern + ", row " + row,
                                  "order " + entry + " p" + pattern + " r" + row};
    }
    const std::string volume = std::to_string(facts.volume_percent) + "%";
    parts[kVolume].forms = {"volume " + volume, "vol " + volume};
    parts[kKeys].forms = facts.paused ? std::vector<std::string>{drive::LauncherKeys::kPausedNotice, "Paused"}
                                      : std::vector<std::string>{drive::LauncherKeys::kKeysHint};
    // The order in which parts give way, least important first.
    const int steps[] = {facts.paused ? -1 : kKeys, kName, kPosition, facts.paused ? kKeys : -1, kVolume, kPosition, kVolume};
    std::string line = joined(parts);
    // Playing entry 3/19, pattern 7, row 12 at volume 80% in 30 columns: the keys hint goes, the
    // name goes, then the position becomes "order 3/19 p7 r12", which with "volume 80%" fills
    // exactly 30.
    for (const int step : steps) {
        if (line.size() <= columns) return line;
        // -1 is a step that does not apply in this state; a part with no form left, or a position
        // not given, is passed over too.
        if (step < 0 || !parts[step].text()) continue;
        ++parts[step].form;
        line = joined(parts);
    }
    // While paused, "Paused" outlasts every step and is cut here below 6 columns; while playing,
    // nothing is left after the last step.
    return line.substr(0, columns);
}

}  // namespace native
