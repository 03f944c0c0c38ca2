// The launcher's own keys while the intro runs, whichever host they come from: Space pauses
// the machine and its sound, + and - set the volume of what the speakers play (what is
// recorded stays as the machine made it). The machine never sees these keys.
#pragma once

#include <string>

namespace drive {

class LauncherKeys {
public:
    static constexpr int kVolumeStepPercent = 10;
    static constexpr char kPausedNotice[] = "Paused: Space goes on";
    static constexpr char kKeysHint[] = "Space pauses, + and - set the volume";

    // ' ', '+' or '=', '-' or '_': handles the key and returns true; any other: false. Space
    // pauses only while the machine runs, not while it waits for a key, which would only
    // stand still the more.
    bool take(char key, bool running);
    bool paused() const { return paused_; }
    int volume_percent() const { return volume_percent_; }
    // "volume 90% | Space pauses, + and - set the volume", or the notice while paused.
    std::string status() const;

private:
    bool paused_ = false;
    int volume_percent_ = 100;
};

}  // namespace drive
