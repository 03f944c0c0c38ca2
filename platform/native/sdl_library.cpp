/*
 * Binds the SDL2 functions the launcher calls at run time instead of at link time. A caller asks
 * for one shared table of function pointers and calls SDL through it, or gets a null pointer and
 * the reason. The outcome of the first attempt, good or bad, stands for the life of the process.
 */
#include "platform/native/sdl_library.h"

#include "platform/native/dynamic_library.h"

namespace native {

namespace {

constexpr char kCannotLoad[] = "SDL2 could not be loaded: ";

}  // namespace

const SdlLibrary* SdlLibrary::get(std::string& why) {
    // One attempt: a library that is not there now will not be there for the speakers either.
    static std::string error;
    // Declared after `error`, as its initialiser writes the reason there. The language runs it
    // once even when threads arrive together, so later calls reuse the result.
    static const std::optional<SdlLibrary> library = load(kFileName, error);
    // On success `why` stays as it was; on failure each call copies the kept reason, since only
    // the first one ran the load.
    if (!library) why = error;
    return library ? &*library : nullptr;
}

std::optional<SdlLibrary> SdlLibrary::load(const char* file_name, std::string& why) {
    // `take` is generic as the pointers differ in type. The compiler cannot check the name strings
    // against the members, and a function added to the struct needs its own line here, or this
    // callback leaves its pointer unassigned.
    return load_library<SdlLibrary>(file_name, kCannotLoad, why, [](SdlLibrary& sdl, const auto& take) {
        take(sdl.InitSubSystem, "SDL_InitSubSystem");
        take(sdl.QuitSubSystem, "SDL_QuitSubSystem");
        take(sdl.GetError, "SDL_GetError");
        take(sdl.SetHint, "SDL_SetHint");
        take(sdl.Delay, "SDL_Delay");

        take(sdl.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver");
        take(sdl.GetDesktopDisplayMode, "SDL_GetDesktopDisplayMode");
        take(sdl.CreateWindow, "SDL_CreateWindow");
        take(sdl.DestroyWindow, "SDL_DestroyWindow");
        take(sdl.SetWindowTitle, "SDL_SetWindowTitle");
        take(sdl.GetWindowFlags, "SDL_GetWindowFlags");
        take(sdl.SetWindowFullscreen, "SDL_SetWindowFullscreen");

        take(sdl.CreateRenderer, "SDL_CreateRenderer");
        take(sdl.DestroyRenderer, "SDL_DestroyRenderer");
        take(sdl.GetRendererOutputSize, "SDL_GetRendererOutputSize");
        take(sdl.SetRenderDrawColor, "SDL_SetRenderDrawColor");
        take(sdl.SetRenderTarget, "SDL_SetRenderTarget");
        take(sdl.RenderClear, "SDL_RenderClear");
        take(sdl.RenderCopy, "SDL_RenderCopy");
        take(sdl.RenderPresent, "SDL_RenderPresent");
        take(sdl.CreateTexture, "SDL_CreateTexture");
        take(sdl.DestroyTexture, "SDL_DestroyTexture");
        take(sdl.UpdateTexture, "SDL_UpdateTexture");
        take(sdl.SetTextureScaleMode, "SDL_SetTextureScaleMode");

        take(sdl.StartTextInput, "SDL_StartTextInput");
        take(sdl.PollEvent, "SDL_PollEvent");
        take(sdl.WaitEventTimeout, "SDL_WaitEventTimeout");
        take(sdl.GetModState, "SDL_GetModState");

        take(sdl.OpenAudioDevice, "SDL_OpenAudioDevice");
        take(sdl.CloseAudioDevice, "SDL_CloseAudioDevice");
        take(sdl.PauseAudioDevice, "SDL_PauseAudioDevice");
        take(sdl.QueueAudio, "SDL_QueueAudio");
        take(sdl.GetQueuedAudioSize, "SDL_GetQueuedAudioSize");
    });
}

}  // namespace native
