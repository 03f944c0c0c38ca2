// What a ray sees when it leaves the scene: the sunset sky with its sun, the two mountain
// ranges on the horizon and the first stars. Colours are display intensities; the sun's core
// is brighter than 1 so that its reflections stay white after averaging.
#pragma once

#include "vec.h"

// Direction towards the sun; the tracer casts its shadows along it.
Vec3 sun_direction();

// The colour at the foot of the sky, into which the far floor fades.
Vec3 horizon_haze();

// The backdrop seen along a unit direction (directions below the horizon see the haze). Stars
// show only when seen directly: in the mirrors they shrink to specks that read as noise.
Vec3 environment(Vec3 direction, bool direct);
