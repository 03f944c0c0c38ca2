// --device and --rate as the keys a user would type at the intro's set-up menu, so the menu is
// still drawn and answered the way it always is.
#pragma once

#include <optional>
#include <string>

#include "platform/pc/pc.h"

namespace native {

struct MenuAnswers {
    std::optional<std::string> keys;
    std::string error;  // why the menu offers no such choice
};

// `device` 1..8 as the menu numbers them; `rate` the menu's Hz figure ("44100") or its key
// ("C"). The Sound Blaster's two extra questions are answered with the card where `machine`
// puts it, so the intro looks for the card where it is.
MenuAnswers menu_answers(const std::string& device, const std::string& rate, const pc::Config& machine);

}  // namespace native
