// The recorder's stream on the host's default audio device, through SDL's queue. What the
// device has taken from the queue is also the clock the launcher paces the machine by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native/sdl_library.h"
#include "platform/pc/clock.h"

namespace native {

class AudioOut {
public:
    // Nullptr when there is no device; `why` then says what SDL said.
    static std::unique_ptr<AudioOut> open(const SdlLibrary& sdl, uint32_t rate_hz, std::string& why);
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    void play(const int16_t* frames, size_t count);
    // A paused device takes nothing from its queue, so its clock stands still too.
    void pause(bool paused) { sdl_.PauseAudioDevice(device_, paused ? 1 : 0); }
    // The simulated time of the last frame the device has taken: the stream's clock.
    pc::Time played() const;

private:
    AudioOut(const SdlLibrary& sdl, SDL_AudioDeviceID device, uint32_t rate_hz) : sdl_(sdl), device_(device), rate_hz_(rate_hz) {}

    const SdlLibrary& sdl_;
    SDL_AudioDeviceID device_;
    uint32_t rate_hz_;
    uint64_t frames_sent_ = 0;
};

}  // namespace native
