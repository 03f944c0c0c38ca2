#include "platform/dos/dos_run.h"

extern "C" {
extern uint16_t stack_bottom[], stack_top[], isr_stack_bottom[], isr_stack_top[];
volatile uint16_t timer_overruns;
volatile uint16_t deepest_nesting;
}

void (*at_terminate)() = nullptr;

namespace {
constexpr uint16_t kStackPaint = 0x5AA5;  // start.asm

uint16_t bytes_between(const uint16_t* bottom, const uint16_t* top) { return static_cast<uint16_t>((top - bottom) * 2); }
// Bytes of a painted stack used at the deepest: from the first word above its bottom that no
// longer holds the paint.
uint16_t used_bytes(const uint16_t* bottom, const uint16_t* top) {
    const uint16_t* p = bottom;
    while (p < top && *p == kStackPaint) ++p;
    return bytes_between(p, top);
}
}  // namespace

void clear_run_record() { machine::fill_far(kRunRecordAt, 0, sizeof(RunRecord)); }

void leave_run_record() {
    RunRecord record{};
    record.signature = kRunRecordSignature;
    record.stack_bytes = bytes_between(stack_bottom, stack_top);
    record.stack_used_bytes = used_bytes(stack_bottom, stack_top);
    record.isr_stack_bytes = bytes_between(isr_stack_bottom, isr_stack_top);
    record.isr_stack_used_bytes = used_bytes(isr_stack_bottom, isr_stack_top);
    record.overruns = timer_overruns;
    record.deepest_nesting = deepest_nesting;
    machine::copy_to_far(kRunRecordAt, &record, sizeof record);
}
