// The AT's fixed numbers: the ports its chips answer at, the addresses the BIOS keeps its words
// at, and the clock the timer counts. The intro and the virtual PC both take them from here, so
// the program and the machine it runs on cannot disagree about one of them.
#pragma once

#include <stdint.h>

namespace hw {

// The 8253/8254 timer's input clock: every divisor the intro programs counts these.
constexpr uint32_t kPitHz = 1193180;

// 8259A interrupt controller.
constexpr uint16_t kPicCommandPort = 0x20;
constexpr uint16_t kPicDataPort = 0x21;       // the mask register outside the init sequence
constexpr uint8_t kNonSpecificEoi = 0x20;     // OCW2

// 8253/8254 timer.
constexpr uint16_t kPitChannel0Port = 0x40;
constexpr uint16_t kPitChannel2Port = 0x42;
constexpr uint16_t kPitControlPort = 0x43;

// Keyboard controller.
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kKeyboardStatusPort = 0x64;
constexpr uint8_t kOutputBufferFull = 0x01;   // status: the data port holds a code not yet read
constexpr uint8_t kBreakBit = 0x80;           // a scan code with it is a key's release

// System control port B: bit 0 gates timer channel 2, bit 1 lets its output reach the speaker.
constexpr uint16_t kPortB = 0x61;

// VGA.
constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kCrtcIndexPort = 0x3D4;
constexpr uint16_t kCrtcDataPort = 0x3D5;
constexpr uint16_t kInputStatus1Port = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;         // input status 1: the vertical retrace is on

// Parallel ports: the control register sits two above the data register.
constexpr uint16_t kLptControlOffset = 2;

// 8237 DMA controller (the first, 8-bit channels 0 to 3) and the page registers in front of it.
constexpr uint16_t kDmaStatusPort = 0x08;
constexpr uint16_t kDmaSingleMaskPort = 0x0A;
constexpr uint16_t kDmaModePort = 0x0B;
constexpr uint16_t kDmaClearFlipFlopPort = 0x0C;
constexpr uint16_t kDmaMasterClearPort = 0x0D;
constexpr uint16_t kDmaAllMaskPort = 0x0F;
// Not in channel order: channels 0 to 3 have their page registers at these ports.
constexpr uint16_t kDmaPagePorts[4] = {0x87, 0x83, 0x81, 0x82};

// Sound Blaster: its registers, as offsets from the card's base port.
constexpr uint16_t kSbMixerIndexOffset = 0x4;
constexpr uint16_t kSbMixerDataOffset = 0x5;
constexpr uint16_t kSbResetOffset = 0x6;
constexpr uint16_t kSbReadDataOffset = 0xA;
constexpr uint16_t kSbWriteOffset = 0xC;        // read: the write status
constexpr uint16_t kSbReadStatusOffset = 0xE;   // the read also acknowledges the interrupt
constexpr uint8_t kSbResetAnswer = 0xAA;
constexpr uint8_t kSbMixerOutputControl = 0x0E;  // the Pro's mixer: stereo and output filter

// The BIOS data area and the words in it that name the parallel ports' data registers.
constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kLpt1Word = 0x0008;
constexpr uint16_t kLpt2Word = 0x000A;
constexpr uint16_t kEquipmentWord = 0x0010;
constexpr uint16_t kVideoModeByte = 0x0049;
constexpr uint16_t kCursorWord = 0x0050;   // column in the low byte, row in the high byte
constexpr uint16_t kTickDword = 0x006C;    // timer ticks since midnight
// The BIOS's keyboard buffer: the offsets of its head and tail, and of its own start and end,
// all in the BIOS data segment; two bytes a keystroke, empty when head equals tail.
constexpr uint16_t kKeyboardHeadWord = 0x001A;
constexpr uint16_t kKeyboardTailWord = 0x001C;
constexpr uint16_t kKeyboardStartWord = 0x0080;
constexpr uint16_t kKeyboardEndWord = 0x0082;

}  // namespace hw
