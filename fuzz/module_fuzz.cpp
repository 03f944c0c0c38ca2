// libFuzzer harness: any byte string as the music module, played at the device and rate its
// first byte picks. A fault of the virtual PC (the far access check, a broken DOS arena), a
// broken player invariant or a machine not given back aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/module_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broken = fuzz::play_module_input(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "module input broke the player: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
