// Writing the picture as the C++ source the intro compiles.
#pragma once

#include <string>

#include "picture_format.h"

bool write_picture_source(const std::string& path, const IndexedPicture& picture);
