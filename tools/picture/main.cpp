// picture_gen <output.cpp> [preview.png]
// Renders the intro's picture, fits it to a 6-bit VGA palette, checks what the intro relies on,
// and writes it as C++ source (and, if asked, as a PNG to look at).
#include <cstdio>
#include <string>
#include <vector>

#include "checks.h"
#include "dither.h"
#include "palette_layout.h"
#include "picture_format.h"
#include "preview.h"
#include "quantise.h"
#include "render.h"
#include "writer.h"

namespace {

IndexedPicture make_picture() {
  std::vector<Vec3> image = render_picture();
  for (Vec3& c : image) c = c * static_cast<double>(kMaxDac);

  std::vector<Vec3> fixed = scroller_ramp();
  fixed.push_back({0, 0, 0});
  const std::vector<Vec3> palette =
      lay_out_palette(choose_palette(image, fixed, static_cast<int>(free_entries().size())));
  const std::vector<uint8_t> indices = dither(image, kWidth, kScrollerTop, palette, usable_entries());

  IndexedPicture picture;
  for (int i = 0; i < kPaletteEntries; ++i)
    picture.palette[i] = {static_cast<uint8_t>(palette[i].x), static_cast<uint8_t>(palette[i].y),
                          static_cast<uint8_t>(palette[i].z)};
  std::copy(indices.begin(), indices.end(), picture.pixels.begin());  // the scroller's rows stay 0
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: picture_gen <output.cpp> [preview.png]\n");
    return 2;
  }
  const IndexedPicture picture = make_picture();
  const std::vector<std::string> problems = check_picture(picture);
  for (const std::string& p : problems) std::fprintf(stderr, "picture_gen: %s\n", p.c_str());
  if (!problems.empty()) return 1;

  if (!write_picture_source(argv[1], picture)) {
    std::fprintf(stderr, "picture_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !write_preview_png(argv[2], picture)) {
    std::fprintf(stderr, "picture_gen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
