// The rule that picks the parts of a frame to draw again, on requests alone:
// it always ends, keeps every piece on the screen, never cuts a resampled
// request that a piece reaches, and joins what lies close.
#include "platform/changed_regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace mirupon::render {
namespace {

constexpr int kWidth = 1280, kHeight = 720;

// Stand-ins for textures: only their addresses are compared.
const char kPicture = 0, kLetter = 0, kOther = 0;

// An axis-aligned quad of w x h pixels at (x, y).
DrawnRequest quad(const void* texture, float x, float y, float w, float h, bool resampled = false) {
  DrawnRequest request;
  request.texture = texture;
  request.revision = 1;
  request.corners = {Corner{0, 0, 0, 0}, Corner{w, 0, 1, 0}, Corner{0, h, 0, 1}, Corner{w, h, 1, 1}};
  request.color = 0xFFFFFFFF;
  request.x = x;
  request.y = y;
  request.resampled = resampled;
  return request;
}

bool inside(const PixelRect& inner, const PixelRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// What every answer must hold: pieces on the screen, apart from one another,
// and every resampled request a piece reaches inside that piece as far as it
// is on the screen.
void expect_sound(const ChangedRegions& regions, const std::vector<DrawnRequest>& current, int width, int height) {
  const PixelRect screen{0, 0, width, height};
  if (regions.whole) {
    EXPECT_TRUE(regions.rects.empty());
    return;
  }
  for (std::size_t i = 0; i < regions.rects.size(); ++i) {
    const PixelRect& rect = regions.rects[i];
    EXPECT_FALSE(rect.empty());
    EXPECT_TRUE(inside(rect, screen)) << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h;
    for (std::size_t j = i + 1; j < regions.rects.size(); ++j) EXPECT_FALSE(overlap(rect, regions.rects[j]));
    for (const DrawnRequest& request : current) {
      const PixelRect on_screen = intersect(reach(request), screen);
      if (request.resampled && overlap(rect, on_screen)) {
        EXPECT_TRUE(inside(on_screen, rect));
      }
    }
  }
}

struct Case {
  std::string name;
  std::vector<DrawnRequest> previous, current;
  bool redraw_whole = false;
  bool whole = false;
  std::vector<PixelRect> rects;
  int width = kWidth, height = kHeight;
};

TEST(ChangedRegionRule, Table) {
  // A band of letters moved by 4 pixels over a still picture: the picture
  // is the same request in both frames.
  const DrawnRequest picture = quad(&kPicture, 0, 0, kWidth, kHeight, true);
  // Past each edge: a resampled letter 100 x 60, half off the screen, that
  // stays, and a small sprite beside it that moved.
  const std::vector<Case> cases = {
      {"nothing drawn, nothing before", {}, {}, false, false, {}},
      {"the same frame again", {picture, quad(&kLetter, 50, 50, 20, 20)}, {picture, quad(&kLetter, 50, 50, 20, 20)},
       false, false, {}},
      {"told to redraw whole", {}, {}, true, true, {}},
      {"a sprite that moved a little: one piece over both places",
       {quad(&kLetter, 100, 100, 20, 20)},
       {quad(&kLetter, 104, 100, 20, 20)},
       false,
       false,
       {{99, 99, 26, 22}}},
      {"a sprite that moved far: two pieces", {quad(&kLetter, 100, 100, 20, 20)}, {quad(&kLetter, 900, 500, 20, 20)},
       false, false, {{99, 99, 22, 22}, {899, 499, 22, 22}}},
      {"a sprite shown anew beside a still one",
       {quad(&kOther, 300, 300, 10, 10)},
       {quad(&kOther, 300, 300, 10, 10), quad(&kLetter, 600, 100, 20, 20)},
       false,
       false,
       {{599, 99, 22, 22}}},
      {"a texture's new revision is redrawn where it is",
       {quad(&kLetter, 10, 10, 20, 20)},
       {[] {
         DrawnRequest changed = quad(&kLetter, 10, 10, 20, 20);
         changed.revision = 2;
         return changed;
       }()},
       false,
       false,
       {{9, 9, 22, 22}}},
      {"pieces 8 pixels apart are joined",
       {},
       {quad(&kLetter, 100, 100, 200, 100), quad(&kOther, 306, 100, 200, 100)},
       false,
       false,
       {{99, 99, 408, 102}}},
      {"a resampled request a piece reaches is taken in whole",
       {quad(&kLetter, 150, 150, 100, 60, true), quad(&kOther, 200, 200, 10, 10)},
       {quad(&kLetter, 150, 150, 100, 60, true), quad(&kOther, 204, 200, 10, 10)},
       false,
       false,
       {{149, 149, 102, 62}}},
      {"a resampled request no piece reaches is left alone",
       {quad(&kLetter, 150, 150, 100, 60, true), quad(&kOther, 600, 600, 10, 10)},
       {quad(&kLetter, 150, 150, 100, 60, true), quad(&kOther, 604, 600, 10, 10)},
       false,
       false,
       {{599, 599, 16, 12}}},
      {"resampled past the left edge",
       {quad(&kLetter, -50, 290, 100, 60, true), quad(&kOther, 20, 300, 10, 10)},
       {quad(&kLetter, -50, 290, 100, 60, true), quad(&kOther, 24, 300, 10, 10)},
       false,
       false,
       {{0, 289, 51, 62}}},
      {"resampled past the right edge",
       {quad(&kLetter, kWidth - 50, 290, 100, 60, true), quad(&kOther, kWidth - 30, 300, 10, 10)},
       {quad(&kLetter, kWidth - 50, 290, 100, 60, true), quad(&kOther, kWidth - 26, 300, 10, 10)},
       false,
       false,
       {{kWidth - 51, 289, 51, 62}}},
      {"resampled past the top edge",
       {quad(&kLetter, 580, -30, 100, 60, true), quad(&kOther, 600, 10, 10, 10)},
       {quad(&kLetter, 580, -30, 100, 60, true), quad(&kOther, 604, 10, 10, 10)},
       false,
       false,
       {{579, 0, 102, 31}}},
      {"resampled past the bottom edge",
       {quad(&kLetter, 580, kHeight - 30, 100, 60, true), quad(&kOther, 600, kHeight - 20, 10, 10)},
       {quad(&kLetter, 580, kHeight - 30, 100, 60, true), quad(&kOther, 604, kHeight - 20, 10, 10)},
       false,
       false,
       {{579, kHeight - 31, 102, 31}}},
      {"resampled over a corner, moving itself",
       {quad(&kLetter, -40, -20, 100, 60, true)},
       {quad(&kLetter, -36, -20, 100, 60, true)},
       false,
       false,
       {{0, 0, 65, 41}}},
      {"a chain of resampled requests, each reaching the next, taken in whole",
       {quad(&kLetter, 100, 95, 60, 20, true), quad(&kLetter, 150, 95, 60, 20, true),
        quad(&kLetter, 200, 95, 60, 20, true), quad(&kLetter, 250, 95, 900, 20, true), quad(&kOther, 1000, 100, 10, 10)},
       {quad(&kLetter, 100, 95, 60, 20, true), quad(&kLetter, 150, 95, 60, 20, true),
        quad(&kLetter, 200, 95, 60, 20, true), quad(&kLetter, 250, 95, 900, 20, true), quad(&kOther, 1004, 100, 10, 10)},
       false,
       false,
       {{99, 94, 1052, 22}}},
      {"the picture scaled over the whole screen, reached by a letter: whole",
       {picture, quad(&kLetter, 100, 100, 20, 20)},
       {picture, quad(&kLetter, 104, 100, 20, 20)},
       false,
       true,
       {}},
      {"a resampled picture larger than the screen, on every side: whole",
       {quad(&kPicture, -100, -100, kWidth + 200, kHeight + 200, true), quad(&kLetter, 10, 10, 20, 20)},
       {quad(&kPicture, -100, -100, kWidth + 200, kHeight + 200, true), quad(&kLetter, 14, 10, 20, 20)},
       false,
       true,
       {}},
      {"more than half the screen changed: whole", {}, {quad(&kLetter, 0, 0, kWidth, kHeight / 2 + 20)}, false, true,
       {}},
      {"requests wholly off the screen change nothing",
       {quad(&kLetter, -500, -500, 100, 100, true)},
       {quad(&kLetter, -400, -500, 100, 100, true), quad(&kOther, kWidth + 10, 100, 50, 50)},
       false,
       false,
       {}},
      {"more than 32 pieces: whole",
       {},
       [] {
         std::vector<DrawnRequest> dots;
         for (int i = 0; i < 40; ++i) dots.push_back(quad(&kLetter, static_cast<float>((i + 1) * 70), static_cast<float>((i + 1) * 70), 1, 1));
         return dots;
       }(),
       false,
       true,
       {},
       5000,
       5000},
      {"32 pieces stay pieces",
       {},
       [] {
         std::vector<DrawnRequest> dots;
         for (int i = 0; i < 32; ++i) dots.push_back(quad(&kLetter, static_cast<float>((i + 1) * 70), static_cast<float>((i + 1) * 70), 1, 1));
         return dots;
       }(),
       false,
       false,
       [] {
         std::vector<PixelRect> rects;
         for (int i = 0; i < 32; ++i) rects.push_back({(i + 1) * 70 - 1, (i + 1) * 70 - 1, 3, 3});
         return rects;
       }(),
       5000,
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChangedRegions regions = changed_regions(c.previous, c.current, c.width, c.height, c.redraw_whole);
    EXPECT_EQ(regions.whole, c.whole);
    EXPECT_EQ(regions.rects, c.rects);
    expect_sound(regions, c.current, c.width, c.height);
  }
}

// Requests of every size and place, resampled or not, many reaching past
// the screen's edges, at the screen sizes people use and at degenerate ones:
// every answer comes, and is sound.
TEST(ChangedRegionRule, EndsAndStaysSoundWhateverTheRequests) {
  std::mt19937 random(12345);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const std::vector<std::pair<int, int>> sizes = {{1024, 768}, {1280, 720}, {1366, 768}, {1920, 1080}, {1, 1}, {0, 0}};
  const char textures[6] = {};
  int partial = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto [width, height] = sizes[static_cast<std::size_t>(round) % sizes.size()];
    const auto frame = [&] {
      std::vector<DrawnRequest> requests;
      const int count = between(0, 12);
      for (int i = 0; i < count; ++i) {
        const float w = static_cast<float>(between(1, std::max(width, 2)));
        const float h = static_cast<float>(between(1, std::max(height / 3, 2)));
        requests.push_back(quad(&textures[between(0, 5)], static_cast<float>(between(-width / 2, width)),
                                static_cast<float>(between(-height / 2, height)), w, h, between(0, 2) == 0));
      }
      return requests;
    };
    std::vector<DrawnRequest> previous = frame(), current = frame();
    // Often the frames share most requests, as running ones do.
    if (between(0, 1) == 0 && !previous.empty()) {
      current = previous;
      current[static_cast<std::size_t>(between(0, static_cast<int>(current.size()) - 1))].x += 3;
    }
    const ChangedRegions regions = changed_regions(previous, current, width, height, false);
    if (!regions.whole && !regions.rects.empty()) ++partial;
    expect_sound(regions, current, width, height);
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round << " at " << width << "x" << height;
      return;
    }
  }
  EXPECT_GT(partial, 300);  // the cases above are not all whole frames
}

// Corners that are not numbers or lie far beyond any screen still give a
// bounded rectangle and an answer.
TEST(ChangedRegionRule, OutlandishCornersStillEnd) {
  DrawnRequest wild = quad(&kLetter, 1e30f, -1e30f, 1e30f, 1e30f, true);
  DrawnRequest nan = quad(&kOther, 0, 0, 10, 10, true);
  nan.corners[3].x = std::numeric_limits<float>::quiet_NaN();
  const ChangedRegions regions = changed_regions({}, {wild, nan, quad(&kOther, 5, 5, 4, 4)}, kWidth, kHeight, false);
  expect_sound(regions, {wild, nan}, kWidth, kHeight);
}

// A changed rectangle drawn through a band: rows of pieces, each piece at
// most a band, and a band that would cut a resampled request beginning
// inside it ends above that request instead.
TEST(BandPieces, Table) {
  struct BandCase {
    std::string name;
    PixelRect rect;
    int band_width, band_height;
    std::vector<PixelRect> whole_only;
    std::vector<PixelRect> pieces;
  };
  const std::vector<BandCase> cases = {
      {"within one band", {5, 7, 30, 20}, 100, 64, {}, {{5, 7, 30, 20}}},
      {"taller than a band",
       {0, 10, 50, 200},
       100,
       64,
       {},
       {{0, 10, 50, 64}, {0, 74, 50, 64}, {0, 138, 50, 64}, {0, 202, 50, 8}}},
      {"wider than a band", {10, 0, 300, 64}, 128, 64, {}, {{10, 0, 128, 64}, {138, 0, 128, 64}, {266, 0, 44, 64}}},
      {"ends above a request crossing its bottom",
       {0, 0, 100, 128},
       100,
       64,
       {{0, 40, 100, 50}},
       {{0, 0, 100, 40}, {0, 40, 100, 64}, {0, 104, 100, 24}}},
      {"a request inside one band is no boundary",
       {0, 0, 100, 128},
       100,
       64,
       {{0, 10, 100, 20}},
       {{0, 0, 100, 64}, {0, 64, 100, 64}}},
      {"a request taller than a band from its top is still cut",
       {0, 0, 100, 128},
       100,
       64,
       {{0, 0, 100, 100}},
       {{0, 0, 100, 64}, {0, 64, 100, 64}}},
      // Raised above the first request, the band's bottom would cut the
      // second one: it goes above both, in either order.
      {"ends above requests it would cut once raised",
       {0, 0, 100, 128},
       100,
       64,
       {{0, 40, 100, 12}, {0, 50, 100, 40}},
       {{0, 0, 100, 40}, {0, 40, 100, 64}, {0, 104, 100, 24}}},
      {"ends above requests it would cut once raised, in the other order",
       {0, 0, 100, 128},
       100,
       64,
       {{0, 50, 100, 40}, {0, 40, 100, 12}},
       {{0, 0, 100, 40}, {0, 40, 100, 64}, {0, 104, 100, 24}}},
      {"an empty rectangle has no pieces", {0, 0, 0, 0}, 100, 64, {}, {}},
  };
  for (const BandCase& c : cases) {
    EXPECT_EQ(band_pieces(c.rect, c.band_width, c.band_height, c.whole_only), c.pieces) << c.name;
  }
}

}  // namespace
}  // namespace mirupon::render
