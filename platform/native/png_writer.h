#pragma once

#include <string>

#include "platform/pc/vga.h"

namespace native {

// Writes an 8-bit RGB PNG; false (with errno-style reason in `error`) when it cannot.
bool write_png(const std::string& path, const pc::Frame& frame, std::string& error);

}  // namespace native
