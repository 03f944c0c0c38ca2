/*
 * Translates the device and rate options into the string of keys that answers the set-up menu.
 * Each value is checked against what the menu offers, and the first that does not fit returns an
 * error without keys. The keys must stand in the order of the questions: device, then port and IRQ
 * for a Sound Blaster device, then rate.
 */
#include "platform/native/menu_answers.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace native {

namespace {

// The menu's port question offers 0x210..0x270, its line question 5 and 7.
constexpr uint16_t kFirstCardPort = 0x210;
constexpr uint16_t kLastCardPort = 0x270;
constexpr uint16_t kCardPortStep = 0x10;
constexpr uint16_t kCardPortBase = 0x200;

// "4000, 8000, ... 44100 or 62799 (Hz), or a key 1-9, C, H", from the table.
std::string rate_list() {
    std::string list;
    constexpr size_t kLast = std::size(kMenuRates) - 1;
    for (size_t i = 0; i <= kLast; ++i) list += std::string(i == 0 ? "" : i == kLast ? " or " : ", ") + kMenuRates[i].label_hz;
    return list + " (Hz), or a key 1-9, C, H";
}

// Only these two devices bring up the port and IRQ questions; a key too many or too few would
// shift the later answers.
bool asks_for_card(char device) { return device == '3' || device == '6'; }

std::optional<char> rate_key(const std::string& rate) {
    for (const MenuRate& choice : kMenuRates) {
        if (rate == choice.label_hz) return choice.key;
        // A single character is a key, not a figure: "4" selects 16000 Hz, while "4000" matches a
        // label and gives key 1. A lower-case c is accepted and passed on as typed.
        if (rate.size() == 1 && std::toupper(static_cast<unsigned char>(rate[0])) == choice.key) return rate[0];
    }
    return std::nullopt;
}

}  // namespace

MenuAnswers menu_answers(const std::string& device, const std::string& rate, const pc::Config& machine) {
    if (device.size() != 1 || device[0] < '1' || device[0] > '8') {
        return {std::nullopt, "--device " + device + ": the menu offers devices 1 to 8"};
    }
    const std::optional<char> rate_answer = rate_key(rate);
    if (!rate_answer) return {std::nullopt, "--rate " + rate + ": the menu offers " + rate_list()};
    std::string keys(1, device[0]);
    if (asks_for_card(device[0])) {
        const uint16_t port = machine.sb_port;
        if (port < kFirstCardPort || port > kLastCardPort || port % kCardPortStep != 0) {
            char why[160];
            std::snprintf(why, sizeof why,
                          "--device %c: the menu offers the Sound Blaster at ports 0x210 to 0x270, not at 0x%X (--sb)",
                          device[0], port);
            return {std::nullopt, why};
        }
        if (machine.sb_irq != 5 && machine.sb_irq != 7) {
            return {std::nullopt, "--device " + device + ": the menu offers the Sound Blaster on IRQ 5 or 7, not on IRQ " +
                                      std::to_string(machine.sb_irq) + " (--sb)"};
        }
        // Port 0x220 becomes (0x220 - 0x200) / 0x10 = 2. Device 6 there on IRQ 7 at 44100 Hz gives
        // "622C".
        keys += static_cast<char>('0' + (port - kCardPortBase) / kCardPortStep);
        keys += machine.sb_irq == 5 ? '1' : '2';
    }
    keys += *rate_answer;
    return {keys, {}};
}

}  // namespace native
