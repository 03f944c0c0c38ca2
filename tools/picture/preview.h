// A PNG of the picture as the VGA shows it, for people to look at; the intro never reads it.
#pragma once

#include <string>

#include "picture_format.h"

bool write_preview_png(const std::string& path, const IndexedPicture& picture);
