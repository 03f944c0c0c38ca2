#include "sound/output.h"

// The output routes are written with the output devices; until then no device is prepared.
void configure_output() {}
