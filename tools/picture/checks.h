// The properties the intro relies on, checked on the finished picture before it is written.
#pragma once

#include <string>
#include <vector>

#include "picture_format.h"

// One line per violated property; empty if the picture is fit for the intro.
std::vector<std::string> check_picture(const IndexedPicture& picture);
