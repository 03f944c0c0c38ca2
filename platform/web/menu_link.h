// The set-up menu's answers in the page's address: `?device=N&rate=R` answers the menu as
// zyk-intro's --device and --rate do, and the link the page offers once the show runs says
// the same of the answers the menu was given by hand.
#pragma once

#include <cstdint>
#include <string>

namespace web {

struct AddressAnswers {
    std::string keys;   // the menu's keys, as typing them would answer it; empty when refused
    std::string error;  // why the menu offers no such choice, in the address's words
};

// `device` and `rate` as the address gives them; the Sound Blaster's two questions are answered
// with the card where the page's machine puts it (its default port and line).
AddressAnswers address_answers(const std::string& device, const std::string& rate);

// What the intro printed, read for the answers its menu took: the menu echoes each key it
// takes right after its "Select:" prompt, the device's first and the replay rate's last (the
// Sound Blaster's port and line between them, which a link leaves to the card's defaults).
class MenuEcho {
public:
    void take(uint8_t byte);
    // "device=6&rate=62799", or empty while the menu has not taken both answers.
    std::string link_query() const;

private:
    std::string tail_;     // the last bytes printed, as long as the prompt
    std::string answers_;  // each echoed key, in order
};

}  // namespace web
