// The virtual 8237 through the machine's ports: what a driver programs is what the channel
// fetches from memory, and auto-initialise starts it over.
#include <gtest/gtest.h>

#include "platform/pc/dma.h"
#include "tests/support/machine_fixture.h"

namespace {

// Programs a channel as a driver does: mask, flip-flop, mode, address, page, count, unmask.
void program(pc::Pc& pc, int channel, uint8_t mode, uint32_t physical, uint16_t count) {
    // Each channel has a pair of ports, the address at twice its number and the count one above
    // it: channel 3 uses 6 and 7.
    const uint16_t address_port = static_cast<uint16_t>(2 * channel);
    // Bit 2 sets the mask and the low two bits pick the channel, so channel 1 is masked by 5 and
    // unmasked by 1. The channel stays masked until the last write, so nothing can be fetched
    // through a half-written address.
    pc.port_out(0x0A, static_cast<uint8_t>(channel + 4));
    // Any write here resets the flip-flop, whatever the value, so the next byte to an address or
    // count port is taken as the low one.
    pc.port_out(0x0C, 0);
    // The mode passed in must have its low two bits clear, as they receive the channel: 0x58 for
    // channel 1 goes out as 0x59.
    pc.port_out(0x0B, static_cast<uint8_t>(mode + channel));
    pc.port_out(address_port, static_cast<uint8_t>(physical));
    pc.port_out(address_port, static_cast<uint8_t>(physical >> 8));
    // The controller counts in 16 bits, so bits 16 and up go to a separate page register, which
    // takes a single byte and leaves the flip-flop alone.
    pc.port_out(pc::Dma::kPagePorts[channel], static_cast<uint8_t>(physical >> 16));
    // The two address bytes have brought the flip-flop back to low, so the count needs no second
    // clear. The count is one less than the number of bytes to move.
    pc.port_out(static_cast<uint16_t>(address_port + 1), static_cast<uint8_t>(count));
    pc.port_out(static_cast<uint16_t>(address_port + 1), static_cast<uint8_t>(count >> 8));
    pc.port_out(0x0A, static_cast<uint8_t>(channel));
}

// A fetch that yields nothing is recorded as -1, which no byte can equal, so a refusal differs
// from a fetched 0.
std::vector<int> fetch(pc::Pc& pc, int channel, int n) {
    std::vector<int> bytes;
    for (int i = 0; i < n; ++i) {
        const std::optional<uint8_t> b = pc.dma().fetch(channel, pc.memory());
        bytes.push_back(b ? *b : -1);
    }
    return bytes;
}

TEST(Dma, EveryChannelReadsFromItsPageAndAddress) {
    // The page registers are out of channel order; a driver that mixes them up reads elsewhere.
    for (int channel = 0; channel < 4; ++channel) {
        test::MachineFixture m;
        const uint32_t at = 0x18110 + 0x20 * channel;
        for (int i = 0; i < 3; ++i) m.pc.memory().write8(at + i, static_cast<uint8_t>(0x40 + i));
        program(m.pc, channel, 0x48, at, 2);  // single, increment, no auto-initialise, read
        EXPECT_EQ(m.pc.dma().physical_address(channel), at) << channel;
        EXPECT_EQ(fetch(m.pc, channel, 4), (std::vector<int>{0x40, 0x41, 0x42, -1})) << "masked after its count, channel " << channel;
        EXPECT_TRUE(m.pc.dma().channels[channel].masked());
        EXPECT_EQ(m.pc.port_in(0x08) & 0x0F, 1 << channel) << "terminal count in the status";
        EXPECT_EQ(m.pc.port_in(0x08) & 0x0F, 0) << "the status read clears it";
    }
}

TEST(Dma, AutoInitialiseCyclesOverTheSameBytes) {
    test::MachineFixture m;
    const machine::FarPtr block = m.pc.dma_block();
    const uint32_t at = pc::linear(block.segment, block.offset);
    m.pc.memory().write8(at, 7);
    m.pc.memory().write8(at + 1, 9);
    program(m.pc, 1, 0x58, at, 0);
    EXPECT_EQ(fetch(m.pc, 1, 4), (std::vector<int>{7, 7, 7, 7})) << "count 0: one byte, over and over";
    program(m.pc, 1, 0x58, at, 1);
    EXPECT_EQ(fetch(m.pc, 1, 5), (std::vector<int>{7, 9, 7, 9, 7}));
    m.pc.memory().write8(at + 1, 11);
    EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{11})) << "each fetch reads memory as it is now";
    EXPECT_FALSE(m.pc.dma().channels[1].masked());
}

TEST(Dma, FlipFlopOrdersTheBytesOfAddressAndCount) {
    test::MachineFixture m;
    m.pc.port_out(0x0C, 0);
    m.pc.port_out(0x02, 0x34);
    m.pc.port_out(0x02, 0x12);
    m.pc.port_out(0x03, 0x78);
    EXPECT_EQ(m.pc.dma().channels[1].address, 0x1234);
    EXPECT_TRUE(m.pc.dma().flip_flop_high) << "the count's low byte leaves the flip-flop at high";
    m.pc.port_out(0x03, 0x56);
    EXPECT_EQ(m.pc.dma().channels[1].count, 0x5678);
    m.pc.port_out(0x03, 0xAA);  // the flip-flop is low again: this is a low byte
    // This drops the half-written count: without it, 0x01 would be taken as the high byte that
    // belongs to 0xAA.
    m.pc.port_out(0x0C, 0);
    m.pc.port_out(0x03, 0x01);
    m.pc.port_out(0x03, 0x00);
    EXPECT_EQ(m.pc.dma().channels[1].base_count, 0x0001) << "a cleared flip-flop starts a new value";
    // Reads go through the same flip-flop as writes. The address still reads 0x1234 because
    // nothing has been fetched.
    m.pc.port_out(0x0C, 0);
    EXPECT_EQ(m.pc.port_in(0x02), 0x34);
    EXPECT_EQ(m.pc.port_in(0x02), 0x12);
}

TEST(Dma, NothingComesFromAMaskedChannelOrAWriteTransfer) {
    test::MachineFixture m;
    m.pc.memory().write8(0x5000, 1);
    EXPECT_TRUE(m.pc.dma().channels[1].masked()) << "as the BIOS leaves it";
    EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{-1}));
    program(m.pc, 1, 0x54, 0x5000, 0);  // a write transfer: device to memory
    EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{-1}));
    program(m.pc, 1, 0x58, 0x5000, 0);
    m.pc.port_out(0x0A, 0x05);
    EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{-1})) << "single mask set";
    m.pc.port_out(0x0A, 0x01);
    EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{1}));
}

TEST(Dma, TheAddressWrapsInsideItsPage) {
    test::MachineFixture m;
    m.pc.memory().write8(0x1FFFF, 0xA1);
    m.pc.memory().write8(0x10000, 0xB2);
    // This is where the second fetch would land if the address carried into the page; a 0xC3 in
    // the result would show it.
    m.pc.memory().write8(0x20000, 0xC3);
    // Page 1 with offset 0xFFFF: after the first byte the offset wraps to 0, so the second comes
    // from 0x10000.
    program(m.pc, 3, 0x48, 0x1FFFF, 1);
    EXPECT_EQ(fetch(m.pc, 3, 2), (std::vector<int>{0xA1, 0xB2})) << "the 8237 does not carry into the page";
}

TEST(Dma, DecrementModeStepsDownAndWrapsInsideItsPage) {
    test::MachineFixture m;
    for (const uint32_t at : {0x10000u, 0x10001u, 0x1FFFFu}) m.pc.memory().write8(at, static_cast<uint8_t>(at));
    program(m.pc, 1, 0x68, 0x10001, 4);  // single, decrement, no auto-initialise, read
    EXPECT_EQ(fetch(m.pc, 1, 3), (std::vector<int>{0x01, 0x00, 0xFF})) << "down from 0001 to 0000, then FFFF of the page";
    m.pc.port_out(0x0B, 0x49);  // the same channel, increment from where it stands
    m.pc.memory().write8(0x1FFFE, 0x5E);
    EXPECT_EQ(fetch(m.pc, 1, 3), (std::vector<int>{0x5E, 0xFF, -1})) << "up again, until the count ran out";
}

TEST(Dma, EachMaskRegisterStopsAndStartsTheChannel) {
    // The single mask, the mask of all four, the clear of every mask and the master clear,
    // each as the channel's next request sees it.
    const struct {
        const char* name;
        uint16_t port;
        uint8_t value;
        bool serves;
    } cases[] = {
        {"single mask set", 0x0A, 0x05, false}, {"single mask of another channel", 0x0A, 0x06, true},
        {"all masks, channel 1's set", 0x0F, 0x02, false}, {"all masks, channel 1's clear", 0x0F, 0x0D, true},
        {"master clear", 0x0D, 0x00, false},
    };
    for (const auto& c : cases) {
        test::MachineFixture m;
        m.pc.memory().write8(0x5000, 1);
        program(m.pc, 1, 0x58, 0x5000, 0);
        m.pc.port_out(c.port, c.value);
        EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{c.serves ? 1 : -1})) << c.name;
        m.pc.port_out(0x0E, 0);  // every mask cleared
        EXPECT_EQ(fetch(m.pc, 1, 1), (std::vector<int>{1})) << c.name << ", then every mask cleared";
    }
}

}  // namespace
