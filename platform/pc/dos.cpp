#include "platform/pc/dos.h"

#include <unistd.h>

#include "platform/pc/pc.h"

namespace pc {

namespace {
using namespace dos_service;
constexpr size_t kLongestString = 0x10000;  // a "$"-string cannot run past its segment
}  // namespace

void Dos::load_program() {
    // DOS hands the program the largest free block: here all memory above the kernel.
    const uint16_t paragraphs = static_cast<uint16_t>(kMemoryTop - kFirstBlock - 1);
    psp_ = static_cast<uint16_t>(kFirstBlock + 1);
    write_mcb(kFirstBlock, Mcb{'Z', psp_, paragraphs});
    Memory& memory = pc_.memory();
    memory.write8(linear(psp_, 0), 0xCD);  // INT 20h, the old way out
    memory.write8(linear(psp_, 1), 0x20);
    memory.write16(psp_, 2, kMemoryTop);
}

void Dos::print_string(const char* text) {
    size_t length = 0;
    while (length < kLongestString && text[length] != '$') ++length;
    if (pc_.tracing) pc_.trace_service(kPrintString, 0, std::string(text, length));
    for (size_t i = 0; i < length; ++i) pc_.bios().teletype(static_cast<uint8_t>(text[i]));
}

void Dos::write_char(uint8_t character) {
    if (pc_.tracing) pc_.trace_service(kWriteChar, character, std::string(1, static_cast<char>(character)));
    pc_.bios().teletype(character);
}

uint8_t Dos::read_key() {
    if (input_.empty()) {
        const std::optional<uint8_t> key = pc_.host().next_key ? pc_.host().next_key() : std::nullopt;
        if (!key) throw Stop{StopReason::keys_exhausted, "the intro waits for a key, but its keys have run out"};
        input_.push_back(*key);
    }
    const uint8_t key = input_.front();
    input_.pop_front();
    if (pc_.tracing) pc_.trace_service(kReadKey, key);
    return key;
}

machine::FarPtr Dos::get_vector(uint8_t interrupt) const {
    if (pc_.tracing) pc_.trace_service(kGetVector, interrupt);
    return pc_.ivt(interrupt);
}

void Dos::set_vector(uint8_t interrupt, machine::FarPtr routine) {
    if (pc_.tracing) pc_.trace_service(kSetVector, interrupt);
    // DOS writes both words with interrupts off, so no interrupt sees half a vector.
    pc_.memory().write16(0, static_cast<uint16_t>(interrupt * 4), routine.offset);
    pc_.memory().write16(0, static_cast<uint16_t>(interrupt * 4 + 2), routine.segment);
}

void Dos::terminate(uint8_t return_code) {
    if (pc_.tracing) pc_.trace_service(kTerminate, return_code);
    // DOS releases every block the program owns, its own included.
    blocks_left_at_exit_ = 0;
    for (const Block& block : blocks()) {
        if (block.owner != psp_) continue;
        if (block.segment != psp_) ++blocks_left_at_exit_;
        free(block.segment);
    }
    throw Stop{StopReason::dos_terminate, {}, return_code};
}

Dos::~Dos() {
    for (int& fd : files_) {
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace pc
