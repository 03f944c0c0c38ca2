// The ray-traced part of the picture: chrome spheres on a polished checkerboard under the
// sunset (environment.h), seen through a camera that frames the whole 320 x 200 screen.
#pragma once

#include "vec.h"

// One sample of the scene at screen position (x, y) in pixels, y down, with the screen's
// 4:3 display aspect (VGA pixels are taller than wide). sun_jitter (each coordinate -0.5..0.5)
// moves the shadow ray over the sun's disc, so that averaged samples give soft shadows.
Vec3 scene_sample(double x, double y, double sun_jitter_u, double sun_jitter_v);
