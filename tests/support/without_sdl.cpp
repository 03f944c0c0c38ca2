// Preloaded into zyk-intro, this stands for a machine without SDL2 installed: opening any SDL2
// library fails as a missing file does, and everything else opens as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file_name, int flags) {
    using Open = void* (*)(const char*, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file_name && std::strstr(file_name, "libSDL2")) return next("libzyk-not-installed.so.0", flags);
    return next(file_name, flags);
}
