/*
 * Checks areas_to_cover, which takes every monitor's area and the one showing the saver and
 * returns the areas still needing a cover window. The saver's own area and its mirrors are left
 * out, another area appears once however many monitors share it, and an area of no size is
 * dropped.
 */
#include "platform/cover_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirupon::render {
namespace {

using Areas = std::vector<ScreenArea>;

TEST(CoverWindows, EveryMonitorButTheSaversIsCoveredOnce) {
  const ScreenArea left{0, 0, 1920, 1080};
  const ScreenArea right{1920, 0, 1280, 1024};
  const ScreenArea above{0, -1080, 1920, 1080};
  struct Case {
    std::string what;
    Areas monitors;
    ScreenArea shown;
    Areas covered;
  };
  const std::vector<Case> cases = {
      {"one monitor", {left}, left, {}},
      {"two side by side", {left, right}, left, {right}},
      {"the saver on the second", {left, right}, right, {left}},
      {"three, one above", {left, right, above}, left, {right, above}},
      // A mirror shows what its twin shows: the saver, or the one cover.
      {"a mirror of the saver's", {left, left, right}, left, {right}},
      {"a mirror of another", {left, right, right}, left, {right}},
      {"a monitor of no size", {left, {1920, 0, 0, 0}}, left, {}},
  };
  // Vector equality also compares order, so the covered areas must come in the monitors' order.
  for (const Case& c : cases) EXPECT_EQ(areas_to_cover(c.monitors, c.shown), c.covered) << c.what;
}

}  // namespace
}  // namespace mirupon::render
