// The C++ side of the start-up: start.asm calls zyk_main with the segments, the stacks and the
// direction flag set up for compiled code.
#include "platform/dos/dos_run.h"
#include "src/intro/intro.h"

extern "C" [[noreturn]] void zyk_main() {
    clear_run_record();
    at_terminate = leave_run_record;
    run_intro();
}
