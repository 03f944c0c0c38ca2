// SDL2, loaded when the launcher first opens a window or the speakers. zyk-intro does not link
// it: with it come 55 libraries (the display servers', the sound servers', their codecs) that
// the dynamic loader would relocate at every start, about 9 million instructions, which a
// headless run, --info or --help would pay for nothing. SDL's own header still declares what
// is called, so each function here has the type SDL gives it.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>

namespace native {

struct SdlLibrary {
    // The runtime library of the major version the header is of.
    static constexpr char kFileName[] = "libSDL2-2.0.so.0";

    // The process's one copy, loaded on the first call; nullptr when it cannot be loaded, and
    // `why` then says so ("SDL2 could not be loaded: ..."), on every call alike.
    static const SdlLibrary* get(std::string& why);
    // The library `file_name`, with every function below; nullopt, and `why`, when it cannot
    // be opened or lacks one of them. A library that loads is never closed again: SDL's
    // threads and its handlers at exit may outlive any owner here.
    static std::optional<SdlLibrary> load(const char* file_name, std::string& why);

    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_Delay) Delay;

    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
    decltype(&SDL_GetDesktopDisplayMode) GetDesktopDisplayMode;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_SetWindowTitle) SetWindowTitle;
    decltype(&SDL_GetWindowFlags) GetWindowFlags;
    decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;

    decltype(&SDL_CreateRenderer) CreateRenderer;
    decltype(&SDL_DestroyRenderer) DestroyRenderer;
    decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize;
    decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor;
    decltype(&SDL_SetRenderTarget) SetRenderTarget;
    decltype(&SDL_RenderClear) RenderClear;
    decltype(&SDL_RenderCopy) RenderCopy;
    decltype(&SDL_RenderPresent) RenderPresent;
    decltype(&SDL_CreateTexture) CreateTexture;
    decltype(&SDL_DestroyTexture) DestroyTexture;
    decltype(&SDL_UpdateTexture) UpdateTexture;
    decltype(&SDL_SetTextureScaleMode) SetTextureScaleMode;

    decltype(&SDL_StartTextInput) StartTextInput;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
    decltype(&SDL_GetModState) GetModState;

    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_QueueAudio) QueueAudio;
    decltype(&SDL_GetQueuedAudioSize) GetQueuedAudioSize;
};

}  // namespace native
