// The true-colour picture: scene, logo and shadow composited at 16 samples per pixel over the
// rows above the scroller, in display intensities 0..1, row by row from the top.
#pragma once

#include <vector>

#include "vec.h"

std::vector<Vec3> render_picture();
