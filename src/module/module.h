// The music module in memory: header, instrument tables, pattern and sample blocks from DOS.
#pragma once

#include <stdint.h>

// Reads the module file; fails only when the file cannot be opened.
bool load_module(const char* file_name);
// Gives every block of the module back to DOS.
void free_module();
