#include "module/module.h"

#include "machine/machine.h"

ModuleHeaderRecord ModuleHeader;
InstrumentTableSet InstrumentTables;
uint16_t PatternMemory = 0;

// Only the open of the file reader so far: the header, patterns and samples are read by the
// module reader, written with the module loading.
bool load_module(const char* file_name) {
    const machine::DosResult file = machine::dos_open(file_name, machine::kOpenReadOnly);
    if (!file.ok) return false;
    return machine::dos_close(file.value).ok;
}

// Nothing is held until the reader allocates the module's blocks.
void free_module() {}
