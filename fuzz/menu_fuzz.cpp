// libFuzzer harness: any byte string as the keys typed at the set-up menu. The intro runs to
// its exit; a fault, a setting outside its range or a machine not given back aborts.
#include <cstdio>
#include <cstdlib>

#include "fuzz/menu_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broken = fuzz::play_menu_input(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "menu keys broke the intro: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
