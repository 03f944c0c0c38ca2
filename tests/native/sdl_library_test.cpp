// SDL as the launcher loads it: every function it calls found, or one line that says why not.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/native/sdl_library.h"

namespace {

TEST(SdlLibrary, FindsEveryFunctionItDeclares) {
    std::string why;
    const std::optional<native::SdlLibrary> sdl = native::SdlLibrary::load(native::SdlLibrary::kFileName, why);
    ASSERT_TRUE(sdl) << why;
    // A function declared but never looked up would be a null pointer, called at the first
    // window or sound.
    constexpr size_t kFunctions = sizeof(native::SdlLibrary) / sizeof(void (*)());
    static_assert(kFunctions * sizeof(void (*)()) == sizeof(native::SdlLibrary), "nothing but function pointers");
    std::array<uintptr_t, kFunctions> slots;
    std::memcpy(slots.data(), &*sdl, sizeof(native::SdlLibrary));
    for (size_t i = 0; i < kFunctions; ++i) EXPECT_NE(slots[i], 0u) << "function " << i << " of the table";

    const native::SdlLibrary* once = native::SdlLibrary::get(why);
    ASSERT_NE(once, nullptr) << why;
    EXPECT_EQ(native::SdlLibrary::get(why), once) << "loaded once for the whole run";
}

TEST(SdlLibrary, SaysWhyItCannotLoad) {
    struct Case {
        const char* file_name;
        const char* reason;  // part of what the loader said
    };
    const Case cases[] = {
        {"libzyk-none-such-2.0.so.0", "libzyk-none-such-2.0.so.0"},
        {"libc.so.6", "SDL_InitSubSystem"},  // a library, but not SDL
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(native::SdlLibrary::load(c.file_name, why)) << c.file_name;
        EXPECT_EQ(why.rfind("SDL2 could not be loaded: ", 0), 0u) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << "one line: " << why;
    }
}

}  // namespace
