// The group's logo over the sky: "zYK" in big chrome letters, "VGA CREW" below in gold, both
// leaning forward, with a dark outline, a bevelled rim and a soft drop shadow, plus a few
// star-shaped glints on the chrome.
#pragma once

#include "vec.h"

struct LogoSample {
  Vec3 colour;          // the logo's colour where it covers the sample
  double cover = 0;     // 1 where letter or outline covers the sample, else 0
  double shadow = 0;    // 0..1: how much the logo's shadow darkens what is behind
  Vec3 glint;           // light added on top of everything
};

// The logo at screen position (x, y) in pixels, y down.
LogoSample logo_sample(double x, double y);
