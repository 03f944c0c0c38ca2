// The first 8237 DMA controller (8-bit channels 0 to 3) with the page registers in front of
// it: the single mask, the mode register, the byte pointer flip-flop, base and current address
// and count, auto-initialise, and read transfers (memory to a device). A device asks for a byte
// with fetch(); the controller reads it from memory at page:address and steps the channel.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc/bus.h"
#include "platform/pc/memory.h"
#include "src/machine/hardware.h"

namespace pc {

struct DmaChannel {
    // Mode register fields (the two lowest bits choose the channel the write goes to).
    static constexpr uint8_t kModeTransferBits = 0x0C;
    static constexpr uint8_t kModeReadTransfer = 0x08;  // memory to device
    static constexpr uint8_t kModeAutoInitialise = 0x10;
    static constexpr uint8_t kModeAddressDecrement = 0x20;

    uint16_t base_address = 0;
    uint16_t base_count = 0;
    uint16_t address = 0;  // current address: the next byte, inside the 64 KiB page
    uint16_t count = 0;    // current count: bytes still to go, minus one
    uint8_t page = 0;      // bits 16 and up of the address; the 8237 itself never changes it
    bool terminal_count = false;

    bool masked() const { return masked_; }
    void set_mode(uint8_t value);
    void set_masked(bool masked);
    // Where the next byte is; the memory of this machine ends at 1 MiB.
    uint32_t physical_address() const { return (static_cast<uint32_t>(page) << 16) | address; }
    // A device's request: false while the channel does not serve it (masked, or not set for a
    // read transfer), else the byte, from the lent cycle or by the registers.
    [[gnu::always_inline]] bool serve(const uint8_t* memory, uint8_t& byte) {
        if (cycle_block_) {
            byte = take_from_cycle();
            return true;
        }
        if (!serves_) return false;
        byte = transfer(memory);
        return true;
    }

    // The requests a device makes among the timer's edges of a run (Pc::take_timer_edges),
    // which nothing but the device's own requests can reach the controller between, unless a
    // routine of the run reads or writes its ports: an auto-initialised channel that steps up
    // through a block inside its page gives the block's bytes in turn, and its registers need
    // not follow each one. The device lends the channel's cycle as the run starts and takes it
    // back as the run ends; an access to the controller takes it back first (Dma), so that the
    // registers read and written there are as the requests left them, and the requests after
    // it go by the registers. A channel set up otherwise lends nothing.
    void lend_cycle(const uint8_t* memory);
    void take_back_cycle() {
        if (cycle_block_) take_back_lent_cycle();
    }

private:
    // A request served, in line: a card fetches tens of thousands of bytes a second. The byte
    // read from `memory` (the first megabyte's bytes, Memory::bytes), and the channel stepped;
    // after the last byte of its count the channel starts over (auto-initialise) or masks
    // itself.
    uint8_t transfer(const uint8_t* memory) {
        const uint8_t byte = memory[physical_address() & (kMemoryBytes - 1)];
        // A driver cycling over one or two bytes reaches the end at every fetch or every other.
        if (count == 0) {
            end_count();
        } else {
            --count;
            // The address wraps inside its page: the 8237 has only 16 address bits.
            address = static_cast<uint16_t>(address + address_step_);
        }
        return byte;
    }
    uint8_t take_from_cycle() {
        const uint8_t byte = cycle_block_[cycle_next_];
        uint32_t next = cycle_next_ + 1;
        if (next == cycle_length_) {
            next = 0;
            cycle_ended_ = true;
        }
        cycle_next_ = next;
        return byte;
    }
    void take_back_lent_cycle();
    // After the last byte of the count: the channel starts over from its base registers, or
    // steps past the byte, its count run out below 0, and masks itself.
    void end_count() {
        terminal_count = true;
        if (auto_initialise_) {
            address = base_address;
            count = base_count;
        } else {
            address = static_cast<uint16_t>(address + address_step_);
            count = 0xFFFF;
            set_masked(true);
        }
    }
    // What a transfer asks of the mode and the mask, kept as each is written: whether the
    // channel serves, whether it starts over at the end of its count, and how its address
    // steps.
    void settings_changed();
    uint8_t mode_ = 0;
    bool masked_ = true;  // the BIOS leaves every channel masked
    bool serves_ = false;
    bool auto_initialise_ = false;
    uint16_t address_step_ = 1;
    // The lent cycle: the block's first byte (null while none is lent), the next byte's place
    // in it, its length, and whether the count ran out since it was lent.
    const uint8_t* cycle_block_ = nullptr;
    uint32_t cycle_next_ = 0;
    uint32_t cycle_length_ = 0;
    bool cycle_ended_ = false;
};

struct Dma final : Chip {
    static constexpr uint16_t kStatusPort = hw::kDmaStatusPort;
    static constexpr uint16_t kSingleMaskPort = hw::kDmaSingleMaskPort;
    static constexpr uint16_t kModePort = hw::kDmaModePort;
    static constexpr uint16_t kClearFlipFlopPort = hw::kDmaClearFlipFlopPort;
    static constexpr uint16_t kMasterClearPort = hw::kDmaMasterClearPort;
    static constexpr uint16_t kAllMaskPort = hw::kDmaAllMaskPort;
    static constexpr const uint16_t (&kPagePorts)[4] = hw::kDmaPagePorts;

    static constexpr uint8_t kModeChannelBits = 0x03;
    static constexpr uint8_t kSingleMaskSetBit = 0x04;

    DmaChannel channels[4];
    bool flip_flop_high = false;  // the next address or count byte is the high one

    static bool decodes(uint16_t port);
    void connect(Bus& bus);
    void write(uint16_t port, uint8_t value) override;
    uint8_t read(uint16_t port) override;

    // A device's request on a channel: the byte the controller reads from memory for it, or
    // nothing while the channel is masked or not set for a read transfer.
    std::optional<uint8_t> fetch(int channel, const Memory& memory) {
        DmaChannel& c = channels[channel];
        take_back_cycles();
        uint8_t byte;
        if (!c.serve(memory.bytes.data(), byte)) return std::nullopt;
        return byte;
    }

    uint32_t physical_address(int channel) const { return channels[channel].physical_address(); }

private:
    void take_back_cycles() {
        for (DmaChannel& c : channels) c.take_back_cycle();
    }
};

}  // namespace pc
