// The host window: the monitor's picture at 4:3 and the keyboard. Alt+Enter switches between
// window and full screen; closing the window is the power switch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/native/sdl_library.h"
#include "platform/pc/vga.h"

namespace native {

class Window {
public:
    // What the user did since the last look.
    struct Input {
        bool closed = false;
        std::string typed;               // bytes for DOS standard input
        std::vector<uint8_t> scan_codes; // bytes for the keyboard controller, in order
        std::string launcher_keys;       // ' ', '+', '-': the launcher's, which the machine never sees
        bool key_pressed = false;        // a key went down, other than a modifier, a repeat or Alt+Enter
    };

    // Nullptr when there is no display to open a window on; `why` then says what SDL said.
    static std::unique_ptr<Window> open(const SdlLibrary& sdl, std::string& why);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void show(const pc::Frame& frame);
    void set_title(const std::string& title);
    // Takes the waiting events; waits up to `wait_ms` for the first one.
    Input take_input(int wait_ms = 0);

private:
    Window(const SdlLibrary& sdl, SDL_Window* window, SDL_Renderer* renderer) : sdl_(sdl), window_(window), renderer_(renderer) {}
    void present();
    void key(const SDL_KeyboardEvent& event, Input& input);

    const SdlLibrary& sdl_;
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* source_ = nullptr;  // the frame as the VGA made it
    SDL_Texture* sharp_ = nullptr;   // the frame grown by whole pixels, then smoothed to fit
    int source_w_ = 0, source_h_ = 0, sharp_w_ = 0, sharp_h_ = 0;
};

}  // namespace native
