/*
 * Keeps a pause flag and a volume between 0 and 100 as keys arrive, and words both for display.
 */
#include "platform/drive/launcher_keys.h"

#include <algorithm>

namespace drive {

bool LauncherKeys::take(char key, bool running) {
    switch (key) {
    case ' ':
        // With `running` false the key still counts as handled, and a pause already set stays set.
        if (running) paused_ = !paused_;
        return true;
    case '+':
    case '=':
        volume_percent_ = std::min(volume_percent_ + kVolumeStepPercent, 100);
        return true;
    case '-':
    case '_':
        volume_percent_ = std::max(volume_percent_ - kVolumeStepPercent, 0);
        return true;
    default:
        return false;
    }
}

std::string LauncherKeys::status() const {
    return "volume " + std::to_string(volume_percent_) + "% | " +
           (paused_ ? kPausedNotice : kKeysHint);
}

}  // namespace drive
