#pragma once

#include <string>

#include "platform/pc/vga.h"

namespace native {

// Writes an 8-bit RGB PNG under a temporary name and renames it into place once complete;
// false when it cannot, with `error` naming the file and the reason. `option` names it in
// messages.
bool write_png(const std::string& option, const std::string& path, const pc::Frame& frame, std::string& error);

}  // namespace native
