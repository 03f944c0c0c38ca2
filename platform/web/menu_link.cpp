/*
 * Carries the menu's answers both ways between the address and the keys. address_answers has the
 * native launcher's check turn device and rate into keys, or into a reason reworded for the page.
 * MenuEcho goes back, gathering echoed keys byte by byte until link_query can build the query from
 * them.
 */
#include "platform/web/menu_link.h"

#include <cctype>
#include <string_view>

#include "platform/native/menu_answers.h"
#include "platform/pc/pc.h"

namespace web {

namespace {

constexpr std::string_view kPrompt = "Select:";

// The launcher's reasons name its options ("--device 9: ..."); the page's are address options.
std::string in_address_words(std::string why) {
    for (const std::string_view option : {"device", "rate"}) {
        const std::string flag = "--" + std::string(option) + " ";
        if (why.rfind(flag, 0) == 0) return std::string(option) + "=" + why.substr(flag.size());
    }
    return why;
}

}  // namespace

AddressAnswers address_answers(const std::string& device, const std::string& rate) {
    const native::MenuAnswers answers = native::menu_answers(device, rate, pc::Config{});
    if (!answers.keys) return {{}, in_address_words(answers.error)};
    return {*answers.keys, {}};
}

void MenuEcho::take(uint8_t byte) {
    // Compared before the byte is added, so just the one byte after the prompt counts: after '3'
    // the tail is "elect:3".
    if (tail_ == kPrompt) answers_ += static_cast<char>(byte);
    tail_ += static_cast<char>(byte);
    if (tail_.size() > kPrompt.size()) tail_.erase(0, tail_.size() - kPrompt.size());
}

std::string MenuEcho::link_query() const {
    // The Sound Blasters' two questions come between the device's and the rate's.
    const bool card = !answers_.empty() && (answers_[0] == '3' || answers_[0] == '6');
    // Device 6 needs four keys, another card-less device two; any other count gives no link.
    if (answers_.size() != (card ? 4u : 2u)) return {};
    const char rate_key = static_cast<char>(std::toupper(static_cast<unsigned char>(answers_.back())));
    for (const native::MenuRate& rate : native::kMenuRates) {
        if (rate.key == rate_key) return "device=" + answers_.substr(0, 1) + "&rate=" + rate.label_hz;
    }
    return {};
}

}  // namespace web
