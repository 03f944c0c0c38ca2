/*
 * Opens an SDL device, queues sound on it and derives a clock from what has left the queue. play()
 * counts the frames sent, and played() takes off those still waiting, so the clock moves only as
 * the device takes sound.
 */
#include "platform/native/audio_out.h"

#include <algorithm>

#include "platform/native/quiet_stderr.h"

namespace native {

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
constexpr uint16_t kDeviceFrames = 1024;  // about 21 ms a period

}  // namespace

std::unique_ptr<AudioOut> AudioOut::open(const SdlLibrary& sdl, uint32_t rate_hz, std::string& why) {
    SDL_AudioDeviceID device = 0;
    {
        const QuietStderr quiet;
        if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = sdl.GetError();
            return nullptr;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate_hz);
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = kDeviceFrames;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts whatever the device wants from 48 kHz stereo.
        device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (device == 0) {
        why = sdl.GetError();
        // Undoes the InitSubSystem above, after the error text has been read.
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // SDL opens a device paused; 0 starts it.
    sdl.PauseAudioDevice(device, 0);
    return std::unique_ptr<AudioOut>(new AudioOut(sdl, device, rate_hz));
}

AudioOut::~AudioOut() {
    // The device must be closed while its subsystem is still up.
    sdl_.CloseAudioDevice(device_);
    sdl_.QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOut::play(const int16_t* frames, size_t count) {
    // SDL counts bytes here: 1024 stereo frames are 4096.
    sdl_.QueueAudio(device_, frames, static_cast<Uint32>(count * kBytesPerFrame));
    frames_sent_ += count;
}

pc::Time AudioOut::played() const {
    const uint64_t waiting = sdl_.GetQueuedAudioSize(device_) / kBytesPerFrame;
    // The min keeps the unsigned subtraction from wrapping below zero.
    const uint64_t taken = frames_sent_ - std::min<uint64_t>(waiting, frames_sent_);
    // Multiplying first keeps fractions of a second, and 128 bits keep the product from
    // overflowing. At 48000 Hz, 24000 frames taken make half a second.
    return static_cast<pc::Time>(static_cast<unsigned __int128>(taken) * pc::kSecond / rate_hz_);
}

}  // namespace native
