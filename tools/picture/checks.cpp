/*
 * Tests the palette first and then the pixels of a finished picture. A broken rule adds a message
 * and the checks carry on, so one call reports them all; the picture is only read.
 */
#include "checks.h"

#include <set>

namespace {

// Integer luma, 0.299 R + 0.587 G + 0.114 B in thousandths.
int brightness(const Dac& c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

}  // namespace

std::vector<std::string> check_picture(const IndexedPicture& picture) {
  std::vector<std::string> problems;
  for (int i = 0; i < kPaletteEntries; ++i) {
    const Dac& c = picture.palette[i];
    if (c.r > kMaxDac || c.g > kMaxDac || c.b > kMaxDac) problems.push_back("palette entry " + std::to_string(i) + " exceeds 63");
  }
  if (!(picture.palette[kBlackEntry] == Dac{})) problems.push_back("palette entry 0 is not black");
  if (!(picture.palette[kUnloadedEntry] == Dac{})) problems.push_back("palette entry 255 is not black");
  // Starts one past kRampFirst because each entry is compared with the one before it; equal
  // brightness counts as not rising.
  for (int i = kRampFirst + 1; i <= kRampLast; ++i)
    if (brightness(picture.palette[i]) <= brightness(picture.palette[i - 1]))
      problems.push_back("scroller ramp not rising at entry " + std::to_string(i));

  std::set<int> used;
  int stray = 0;
  // Pixels lie row by row, so the index test below picks out row kScrollerTop and the rows under
  // it.
  for (int i = 0; i < kWidth * kHeight; ++i) {
    used.insert(picture.pixels[i]);
    if (i >= kScrollerTop * kWidth && picture.pixels[i] != 0) ++stray;
  }
  if (stray) problems.push_back(std::to_string(stray) + " pixels of the scroller's rows are not colour 0");
  if (used.count(kUnloadedEntry)) problems.push_back("colour 255 is used");
  if (used.size() < 200) problems.push_back("only " + std::to_string(used.size()) + " colours used");
  return problems;
}
