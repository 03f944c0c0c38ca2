#include "platform/native/window.h"

#include <cstdlib>
#include <cstring>

#include "platform/native/keys.h"
#include "platform/native/quiet_stderr.h"
#include "platform/native/monitor.h"

namespace native {

namespace {

constexpr char kTitle[] = "zyk-intro";
// Two host lines per scan line of the text screen where the desktop has room: 1067 x 800.
constexpr int kMonitorLines = 400;
constexpr int kDisplayAttempts = 4;
constexpr Uint32 kDisplayRetryMs = 250;

// What the launcher's keys type, with and without Shift: the machine gets none of it.
bool is_launcher_text(char byte) { return byte == ' ' || byte == '+' || byte == '=' || byte == '-' || byte == '_'; }

bool start_video(const SdlLibrary& sdl, const char* driver) {
    // The display libraries SDL tries in turn report each one missing on standard error
    // themselves; the launcher says it once.
    const QuietStderr quiet;
    sdl.SetHint(SDL_HINT_VIDEODRIVER, driver);
    return sdl.InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool draws_into_memory(const SdlLibrary& sdl) {
    const char* driver = sdl.GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}
}  // namespace

std::unique_ptr<Window> Window::open(const SdlLibrary& sdl, std::string& why) {
    if (!start_video(sdl, nullptr)) {
        why = sdl.GetError();
        return nullptr;
    }
    // When the display's own driver fails to start (a DISPLAY with no X server behind it), SDL
    // falls back to one that draws into memory: nobody would see that window, and no key would
    // come from it. The X server may only be slow to answer, on a busy machine: it is asked a
    // few more times, and then its own error says why there is no window.
    const char* display = std::getenv("DISPLAY");
    for (int attempt = 0; draws_into_memory(sdl) && display && attempt < kDisplayAttempts; ++attempt) {
        sdl.QuitSubSystem(SDL_INIT_VIDEO);
        if (attempt > 0) sdl.Delay(kDisplayRetryMs);
        if (!start_video(sdl, "x11")) {
            why = std::string("no display answers at DISPLAY=") + display + ": " + sdl.GetError();
            start_video(sdl, nullptr);
        }
    }
    sdl.SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    if (draws_into_memory(sdl)) {
        if (!display) why = std::string("no display answers; SDL has only its ") + sdl.GetCurrentVideoDriver() + " video driver";
        sdl.QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    int scale = 2;
    SDL_DisplayMode desktop;
    if (sdl.GetDesktopDisplayMode(0, &desktop) == 0 && desktop.h < kMonitorLines * 2 + 100) scale = 1;
    const int h = kMonitorLines * scale;
    SDL_Window* window = sdl.CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, (h * 4 + 1) / 3, h,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        why = sdl.GetError();
        sdl.QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // No vertical sync: the machine's own 70 Hz retrace paces the pictures, and a present that
    // waited for the host's refresh would hold the machine back.
    SDL_Renderer* renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) {
        why = sdl.GetError();
        sdl.DestroyWindow(window);
        sdl.QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    sdl.StartTextInput();
    return std::unique_ptr<Window>(new Window(sdl, window, renderer));
}

Window::~Window() {
    if (sharp_) sdl_.DestroyTexture(sharp_);
    if (source_) sdl_.DestroyTexture(source_);
    sdl_.DestroyRenderer(renderer_);
    sdl_.DestroyWindow(window_);
    sdl_.QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show(const pc::Frame& frame) {
    if (frame.width != source_w_ || frame.height != source_h_) {
        if (source_) sdl_.DestroyTexture(source_);
        source_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        sdl_.SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        source_w_ = frame.width;
        source_h_ = frame.height;
    }
    sdl_.UpdateTexture(source_, nullptr, frame.rgb.data(), frame.width * 3);
    present();
}

void Window::set_title(const std::string& title) { sdl_.SetWindowTitle(window_, title.c_str()); }

void Window::present() {
    int out_w = 0, out_h = 0;
    sdl_.GetRendererOutputSize(renderer_, &out_w, &out_h);
    sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.RenderClear(renderer_);
    if (source_) {
        const Rect fit = fit_monitor(out_w, out_h, source_h_);
        const SDL_Rect to{fit.x, fit.y, fit.w, fit.h};
        // Sharp scaling: whole source pixels grown to at least the size on screen, then one
        // smooth step down, so only the pixels' edges blend where the width is not a whole
        // multiple (text is 720 dots wide on a 4:3 screen of any height).
        const int grow_w = std::max(1, (fit.w + source_w_ - 1) / source_w_);
        const int grow_h = std::max(1, (fit.h + source_h_ - 1) / source_h_);
        if (grow_w * source_w_ != sharp_w_ || grow_h * source_h_ != sharp_h_) {
            if (sharp_) sdl_.DestroyTexture(sharp_);
            sharp_w_ = grow_w * source_w_;
            sharp_h_ = grow_h * source_h_;
            sharp_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sharp_w_, sharp_h_);
            if (sharp_) sdl_.SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
        }
        if (sharp_ && sdl_.SetRenderTarget(renderer_, sharp_) == 0) {
            sdl_.RenderCopy(renderer_, source_, nullptr, nullptr);
            sdl_.SetRenderTarget(renderer_, nullptr);
            sdl_.RenderCopy(renderer_, sharp_, nullptr, &to);
        } else {
            sdl_.RenderCopy(renderer_, source_, nullptr, &to);
        }
    }
    sdl_.RenderPresent(renderer_);
}

void Window::key(const SDL_KeyboardEvent& event, Input& input) {
    const SDL_Scancode key = event.keysym.scancode;
    const bool down = event.type == SDL_KEYDOWN;
    if (down && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER) && (event.keysym.mod & KMOD_ALT)) {
        const bool full = sdl_.GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        sdl_.SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;  // the launcher's key: the machine sees only the Alt around it
    }
    // Alt alone is the start of Alt+Enter, Shift alone of a capital.
    const bool modifier = key >= SDL_SCANCODE_LCTRL && key <= SDL_SCANCODE_RGUI;
    if (down && !event.repeat && !modifier) input.key_pressed = true;
    // Space, + and - belong to the launcher, wherever the layout puts + and -.
    switch (event.keysym.sym) {
    case SDLK_SPACE: if (down) input.launcher_keys += ' '; return;
    case SDLK_PLUS: case SDLK_EQUALS: case SDLK_KP_PLUS: if (down) input.launcher_keys += '+'; return;
    case SDLK_MINUS: case SDLK_KP_MINUS: if (down) input.launcher_keys += '-'; return;
    default: break;
    }
    // The keyboard repeats the make code while a key is held, as the host's repeat does.
    const std::vector<uint8_t> bytes = drive::scan_bytes(scan_code(key), down);
    input.scan_codes.insert(input.scan_codes.end(), bytes.begin(), bytes.end());
    if (down) input.typed += key_to_dos(key, event.keysym.mod);
}

Window::Input Window::take_input(int wait_ms) {
    Input input;
    SDL_Event event;
    bool any = wait_ms > 0 ? sdl_.WaitEventTimeout(&event, wait_ms) : sdl_.PollEvent(&event);
    bool redraw = false;
    while (any) {
        switch (event.type) {
        case SDL_QUIT: input.closed = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: key(event.key, input); break;
        case SDL_TEXTINPUT:
            // Left Alt with a letter is a BIOS key code, already taken from the key itself.
            if (!(sdl_.GetModState() & KMOD_LALT)) {
                for (const char byte : text_to_dos(event.text.text)) {
                    if (!is_launcher_text(byte)) input.typed += byte;
                }
            }
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                redraw = true;
            }
            break;
        default: break;
        }
        any = sdl_.PollEvent(&event);
    }
    if (redraw) present();
    return input;
}

}  // namespace native
