#include "platform/pc/dma.h"

namespace pc {

namespace {
constexpr uint16_t kClearMaskPort = 0x0E;
constexpr uint16_t kLastChannelPort = 0x07;  // 0x00..0x07: address and count of channels 0..3

int page_channel(uint16_t port) {
    for (int c = 0; c < 4; ++c) {
        if (Dma::kPagePorts[c] == port) return c;
    }
    return -1;
}

// The flip-flop decides which half of a 16-bit register a byte access reaches, then toggles.
void write_half(uint16_t& reg, uint8_t value, bool& high) {
    // From 0x1234, writing 0x78 as the low half gives 0x1278, then 0x56 as the high half gives
    // 0x5678.
    reg = high ? static_cast<uint16_t>((reg & 0x00FF) | (value << 8)) : static_cast<uint16_t>((reg & 0xFF00) | value);
    high = !high;
}

uint8_t read_half(uint16_t reg, bool& high) {
    const uint8_t value = static_cast<uint8_t>(high ? reg >> 8 : reg);
    high = !high;
    return value;
}
}  // namespace

void DmaChannel::set_mode(uint8_t value) {
    mode_ = value;
    settings_changed();
}

void DmaChannel::set_masked(bool masked) {
    masked_ = masked;
    settings_changed();
}

void DmaChannel::settings_changed() {
    serves_ = !masked_ && (mode_ & kModeTransferBits) == kModeReadTransfer;
    auto_initialise_ = mode_ & kModeAutoInitialise;
    address_step_ = mode_ & kModeAddressDecrement ? 0xFFFF : 1;
}

void DmaChannel::lend_cycle(const uint8_t* memory) {
    if (!serves_ || !auto_initialise_ || address_step_ != 1) return;
    // The block must lie inside its page, and the registers must stand inside it, where the
    // requests since the last start over have left them.
    if (base_address + base_count > 0xFFFF || count > base_count ||
        static_cast<uint16_t>(address - base_address) != base_count - count) {
        return;
    }
    cycle_block_ = memory + (((static_cast<uint32_t>(page) << 16) | base_address) & (kMemoryBytes - 1));
    cycle_next_ = static_cast<uint32_t>(base_count - count);
    cycle_length_ = static_cast<uint32_t>(base_count) + 1;
    cycle_ended_ = false;
}

void DmaChannel::take_back_lent_cycle() {
    address = static_cast<uint16_t>(base_address + cycle_next_);
    count = static_cast<uint16_t>(base_count - cycle_next_);
    if (cycle_ended_) terminal_count = true;
    cycle_block_ = nullptr;
}

bool Dma::decodes(uint16_t port) { return port <= kAllMaskPort || page_channel(port) >= 0; }

void Dma::connect(Bus& bus) {
    for (uint16_t port = 0; port < 0x100; ++port) {
        if (decodes(port)) bus.answer(port, *this, Bus::Access::both);
    }
}

void Dma::write(uint16_t port, uint8_t value) {
    take_back_cycles();
    if (port <= kLastChannelPort) {
        // A write reaches the base and the current register together.
        DmaChannel& c = channels[port / 2];
        bool high = flip_flop_high;
        if (port % 2 == 0) {
            write_half(c.base_address, value, high);
            write_half(c.address, value, flip_flop_high);
        } else {
            write_half(c.base_count, value, high);
            write_half(c.count, value, flip_flop_high);
        }
        return;
    }
    if (const int c = page_channel(port); c >= 0) {
        channels[c].page = value;
        return;
    }
    switch (port) {
    case kSingleMaskPort: channels[value & kModeChannelBits].set_masked(value & kSingleMaskSetBit); break;
    case kModePort: channels[value & kModeChannelBits].set_mode(value); break;
    case kClearFlipFlopPort: flip_flop_high = false; break;
    case kMasterClearPort:
        flip_flop_high = false;
        for (DmaChannel& c : channels) {
            c.set_masked(true);
            c.terminal_count = false;
        }
        break;
    case kClearMaskPort:
        for (DmaChannel& c : channels) c.set_masked(false);
        break;
    case kAllMaskPort:
        for (int c = 0; c < 4; ++c) channels[c].set_masked(value & (1u << c));
        break;
    default: break;  // the command and request registers: nothing here uses them
    }
}

uint8_t Dma::read(uint16_t port) {
    take_back_cycles();
    if (port <= kLastChannelPort) {
        const DmaChannel& c = channels[port / 2];
        return read_half(port % 2 == 0 ? c.address : c.count, flip_flop_high);
    }
    if (const int c = page_channel(port); c >= 0) return channels[c].page;
    if (port == kStatusPort) {
        // Terminal count bits 0..3, cleared by the read; no requests are latched here.
        uint8_t status = 0;
        for (int c = 0; c < 4; ++c) {
            if (channels[c].terminal_count) status = static_cast<uint8_t>(status | (1u << c));
            channels[c].terminal_count = false;
        }
        return status;
    }
    return 0xFF;
}

}  // namespace pc
