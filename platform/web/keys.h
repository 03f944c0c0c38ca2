// The page's keys as a PC keyboard: the scan code of each key of the 101-key layout, by the
// name the browser gives a key's place on the keyboard (KeyboardEvent.code). What the keyboard
// sends and what DOS standard input then delivers is shared with the native launcher
// (platform/drive/keys.h); typed characters come from the event's text (KeyboardEvent.key).
#pragma once

#include <string_view>

#include "platform/drive/keys.h"

namespace web {

drive::ScanCode scan_code(std::string_view code);

}  // namespace web
