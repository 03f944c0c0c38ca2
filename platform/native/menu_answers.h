// --device and --rate as the keys a user would type at the intro's set-up menu, so the menu is
// still drawn and answered the way it always is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/pc.h"

namespace native {

// The replay-rate question's choices: the key and the figure the menu shows. The divisor each
// sets is the menu's own (rate_key_divisor).
struct MenuRate {
    char key;
    const char* label_hz;
};
inline constexpr MenuRate kMenuRates[] = {
    {'1', "4000"},  {'2', "8000"},  {'3', "12000"}, {'4', "16000"}, {'5', "20000"}, {'6', "24000"},
    {'7', "28000"}, {'8', "32000"}, {'9', "36000"}, {'C', "44100"}, {'H', "62799"}};

struct MenuAnswers {
    std::optional<std::string> keys;
    std::string error;  // why the menu offers no such choice
};

// `device` 1..8 as the menu numbers them; `rate` the menu's Hz figure ("44100") or its key
// ("C"). The Sound Blaster's two extra questions are answered with the card where `machine`
// puts it, so the intro looks for the card where it is.
MenuAnswers menu_answers(const std::string& device, const std::string& rate, const pc::Config& machine);

}  // namespace native
